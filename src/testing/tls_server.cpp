/*
 * Makes a short-lived self-signed certificate, starts an HTTPS server with it on a free loopback
 * port, and turns each GET into one call of the test's handler. Construction runs in a fixed
 * order: the certificate files, the server that loads them, the route, the port, and last the
 * listening thread. A reply goes out whole, or piece by piece through a content provider when it
 * carries a stream. The handler runs on the server's threads, so state it shares with the test
 * needs its own locking.
 */
#include "testing/tls_server.hpp"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

namespace tls = httplib;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here still has to be freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// `write` returns 1 on success, as the PEM_write functions do. The file is closed before that
// result is checked, so a failed write does not leave it open.
void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open");
  const int ok = write(file);
  std::fclose(file);
  check(ok == 1, "write");
}

// A self-signed certificate for IP 127.0.0.1 with a P-256 key.
void make_certificate(const std::filesystem::path& cert_file, const std::filesystem::path& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  X509* cert = X509_new();
  // X.509 versions count from zero: 2 means v3, the version that has extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starting an hour in the past keeps a small clock difference from making the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  // A client that connects to an address rather than a name looks for it in an IP entry like this
  // one.
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  // Signing comes after every field and extension is set, because the signature covers them all.
  // X509_sign returns the signature's size, or 0 on failure.
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  write_pem(cert_file, [&](FILE* f) { return PEM_write_X509(f, cert); });
  write_pem(key_file, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace

// Header names match without regard to case, and the first match wins. A missing header gives an
// empty string, just as an empty one does. Sizes are compared first because std::equal reads as
// many characters of `name` as `key` has.
std::string TlsRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  return {};
}

struct TlsServer::Impl {
  Impl(const std::filesystem::path& cert, const std::filesystem::path& key) : server(cert.c_str(), key.c_str()) {}
  tls::SSLServer server;
  std::thread thread;
  int port = 0;
};

TlsServer::TlsServer(const std::filesystem::path& folder, Handler handler) {
  ca_file_ = folder / "feed-cert.pem";
  const auto key_file = folder / "feed-key.pem";
  make_certificate(ca_file_, key_file);
  impl_ = std::make_unique<Impl>(ca_file_, key_file);
  if (!impl_->server.is_valid()) throw std::runtime_error("the TLS server could not load its certificate");
  impl_->server.Get(".*", [handler = std::move(handler)](const tls::Request& req, tls::Response& res) {
    TlsRequest request{req.path, {}};
    for (const auto& [key, value] : req.headers) request.headers.emplace_back(key, value);
    TlsReply reply = handler(request);
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);
    if (!reply.stream) {
      if (!reply.body.empty() || reply.status != 204) res.set_content(reply.body, "application/octet-stream");
      return;
    }
    // The library's callbacks hold copies of the provider. The shared pointer makes them all drive
    // one stream, so progress kept inside it is not duplicated.
    auto next = std::make_shared<std::function<bool(std::string&)>>(std::move(reply.stream));
    auto provide = [next](std::size_t, tls::DataSink& sink) {
      std::string piece;
      if (!(*next)(piece)) {
        // A chunked body ends properly; one of stated length is cut short.
        if (sink.done) sink.done();
        return sink.done != nullptr;
      }
      return sink.write(piece.data(), piece.size());
    };
    if (reply.length)
      res.set_content_provider(*reply.length, "application/octet-stream",
                               [provide](std::size_t offset, std::size_t, tls::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    else
      res.set_chunked_content_provider("application/octet-stream", provide);
  });
  // Binding here, before the thread starts, means the port is known and url() works as soon as the
  // constructor returns.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("the TLS server could not bind");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() ends the listening loop so that the join can return. The join has to come before impl_
// goes, since destroying a joinable std::thread terminates the program.
TlsServer::~TlsServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace testing_support
