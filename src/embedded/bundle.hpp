#pragma once
// Files built into the executable: the front end's output and the window
// icon, each stored Brotli-compressed under its path ("/index.html"), and the
// SHA-256 digests of the page's inline scripts that its security policy names.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

struct File {
  std::string_view path;        // "/assets/index.js"
  std::string_view compressed;  // Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

// An inline script's digest in the policy's quoted form ("'sha256-<base64>'"),
// with the page that carries it.
struct ScriptDigest {
  std::string_view page;
  std::string_view source;
};

struct Bundle {
  std::span<const File> files;
  std::span<const ScriptDigest> script_digests;
};

enum class Error : std::uint8_t { Corrupt };

// The file of exactly this path, or null.
const File* find(const Bundle& bundle, std::string_view path);

// The file's bytes; Corrupt when the stream does not decode to `size` bytes.
std::expected<std::string, Error> decompress(const File& file);

// The compressed form the build stores.
std::string compress(std::string_view bytes);

// The content type a page file is served with, by its extension.
std::string_view content_type(std::string_view path);

// The digests of the inline scripts of an HTML page (every <script> element
// without a src attribute, its text taken exactly), in order of appearance.
std::vector<std::string> inline_script_digests(std::string_view html);

}  // namespace embedded
