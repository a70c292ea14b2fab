/*
 * Answers the web view's requests for two URI schemes. Page requests are served on the main thread
 * from embedded files, decompressed once and then cached. Asset requests are copied into a plain
 * struct, worked out on a small thread pool and carried back to the main thread, so WebKit objects
 * are used only there. Both paths end in finish(), which builds the response and gives up its own
 * references. The handlers read the SchemeSources given at registration, so it must stay in place
 * and be filled before the first request.
 */
#include "window/schemes.hpp"

#include <libsoup/soup.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <map>
#include <string_view>

#include "asset/respond.hpp"
#include "asset/slice_stream.hpp"
#include "logging/log.hpp"
#include "window/handles.hpp"
#include "window/main_thread.hpp"

namespace window {
namespace {

constexpr std::string_view kTarget = "tolvo::scheme";
constexpr const char* kAssetScheme = "asset";

// Asset answers open and read files, so they are made here, never on the
// main thread.
asio::thread_pool& asset_pool() {
  // Made at the first asset request. Four answers can be prepared at once; a fifth waits in the
  // queue.
  static asio::thread_pool pool(4);
  return pool;
}

// Hands an answer to the web view; takes `body`.
void finish(WebKitURISchemeRequest* request, int status, const asset::Headers& headers, GInputStream* body,
            gint64 length) {
  expect_main_thread("scheme answer");
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), soup_status_get_phrase(status));
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(fields, name.c_str(), value.c_str());
    // WebKit takes the content type separately from the header fields. The comparison is exact, so
    // the name must be in lower case to be picked up here.
    if (name == "content-type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  // The response takes ownership of `fields`, so it is not released here.
  webkit_uri_scheme_response_set_http_headers(response, fields);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  // The response holds its own reference to the stream; this drops the caller's.
  g_object_unref(body);
}

// Gives nullopt when the request has no headers or lacks this one; a header present but empty
// gives an empty string.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* sources = static_cast<const SchemeSources*>(data);
  asset::Request asked;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  asked.method = method ? method : "GET";
  asked.uri = webkit_uri_scheme_request_get_uri(request);
  asked.range = request_header(request, "Range");
  asked.origin = request_header(request, "Origin");

  // Held until answered; let go on the main thread.
  auto held = std::make_shared<ObjectRef<WebKitURISchemeRequest>>(ref_object(request));
  // The scope's shared pointer is copied, so the pool thread keeps it alive without touching
  // `sources`.
  asio::post(asset_pool(), [held = std::move(held), asked = std::move(asked), scope = sources->scope]() mutable {
    auto response = std::make_shared<asset::Response>(asset::respond(asked, *scope));
    on_main_thread([held = std::move(held), response] {
      WebKitURISchemeRequest* request = held->get();
      GInputStream* body = nullptr;
      if (const auto* slice = std::get_if<asset::FileSlice>(&response->body)) {
        body = asset::slice_input_stream(*slice);
      } else {
        const auto& bytes = std::get<std::string>(response->body);
        // The stream gets its own copy, freed with g_free, because WebKit may still be reading
        // after `response` is gone.
        body = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()),
                                                   static_cast<gssize>(bytes.size()), g_free);
      }
      finish(request, response->status, response->headers, body, static_cast<gint64>(response->body_size()));
      // Released explicitly, since otherwise the last copy of the closure, on whichever thread it
      // dies, would drop the reference.
      held->reset();
    });
  });
}

// Decompressed page files, kept for the life of the process (main thread only).
GBytes* page_file(const embedded::File& file) {
  // The keys are views, so the text behind file.path must last as long as the cache.
  static std::map<std::string_view, GBytes*> cache;
  if (auto it = cache.find(file.path); it != cache.end()) return it->second;
  auto bytes = embedded::decompress(file);
  // A failure is not cached, so the next request tries again.
  if (!bytes) return nullptr;
  // Never deleted: the GBytes below points into this string without copying it.
  auto* kept = new std::string(std::move(*bytes));
  GBytes* wrapped = g_bytes_new_static(kept->data(), kept->size());
  cache.emplace(file.path, wrapped);
  return wrapped;
}

void answer_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* sources = static_cast<const SchemeSources*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto& permissions = sources->config->permissions;
  // The closing slash makes the host match whole: with host "app", a URI on "app2" does not pass.
  const std::string own = permissions.page_scheme + "://" + permissions.page_host + "/";

  const embedded::File* file = uri && std::string_view(uri).starts_with(own) ? embedded::find(sources->front_end, path)
                                                                               : nullptr;
  GBytes* bytes = file ? page_file(*file) : nullptr;
  if (!bytes) {
    if (file) logging::error(kTarget, "a built-in page file is damaged", {{"path", path}});
    // 500 means the file was found but could not be decompressed; 404 covers an unknown path and a
    // URI outside the page's own origin.
    finish(request, file ? 500 : 404, {{"x-content-type-options", "nosniff"}}, g_memory_input_stream_new(), 0);
    return;
  }
  asset::Headers headers{{"content-type", std::string(embedded::content_type(path))},
                         {"x-content-type-options", "nosniff"},
                         {"cache-control", "no-cache"}};
  // Built for each request, so the policy carries the media origin as it is now, not as it was at
  // registration.
  if (path.ends_with(".html"))
    headers.emplace_back("content-security-policy",
                         app::page_policy(*sources->config, path, sources->media_origin ? sources->media_origin() : ""));
  finish(request, 200, headers, g_memory_input_stream_new_from_bytes(bytes),
         static_cast<gint64>(g_bytes_get_size(bytes)));
}

}  // namespace

void register_schemes(WebKitWebContext* context, const SchemeSources* sources) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string page_scheme = sources->config->permissions.page_scheme;
  for (const char* scheme : {page_scheme.c_str(), kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // No destroy callback is given, so `sources` stays the caller's; the handlers cast it back to
  // const.
  webkit_web_context_register_uri_scheme(context, page_scheme.c_str(), &answer_page, const_cast<SchemeSources*>(sources),
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, &answer_asset, const_cast<SchemeSources*>(sources),
                                         nullptr);
}

}  // namespace window
