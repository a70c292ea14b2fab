#pragma once
// Local paths as URLs the page can load, and back: the "asset" scheme form
// "asset://localhost/<encoded path>" and the loopback listener's form
// "http://127.0.0.1:<port>/<secret>/<encoded path>". An absolute path gives a
// doubled "/" after the host or secret, which reads back as that path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace asset {

inline constexpr std::string_view kAssetBase = "asset://localhost/";

// Every byte other than ASCII letters, digits and "-", ".", "/", "_", "~" as
// "%" and two upper-case hexadecimal digits.
std::string urlencoding(std::string_view text);

// `base` followed by the encoded path (invalid UTF-8 replaced first).
std::string url_under(std::string_view base, const std::filesystem::path& path);

// The path part of a URL, without its query or fragment and still encoded;
// none when it does not parse as a URL.
std::optional<std::string> url_path(std::string_view url);

// The scheme and host of a URL; none when it does not parse.
struct SchemeHost {
  std::string scheme;
  std::string host;
};
std::optional<SchemeHost> url_scheme_host(std::string_view url);

// The local path an encoded URL path names: one leading "/" dropped, "%" and
// two hexadecimal digits decoded (any other "%" kept), invalid UTF-8 replaced
// by U+FFFD. The result may hold NUL bytes; callers refuse those.
std::string decode_path(std::string_view encoded_path);

// The URL the page loads a local file by: the loopback listener's form while
// one is serving, else the "asset" scheme form.
std::string local_file_url(const std::filesystem::path& path);

// The local path of a URL in either form (the listener's only with the base
// of the running listener); none for any other URL.
std::optional<std::string> local_path_of_url(std::string_view url);

// The listener publishes its base ("http://127.0.0.1:<port>/<secret>/") while
// it runs and withdraws it when it stops; empty when none serves.
void publish_media_base(std::string base);
void withdraw_media_base(std::string_view base);
std::string media_base();

}  // namespace asset
