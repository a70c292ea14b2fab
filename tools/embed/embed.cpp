// tolvo_embed OUT.cpp FUNCTION ROOT [FILE...]
// Writes a C++ source defining `embedded::Bundle embedded::FUNCTION()`: every
// regular file below ROOT (or only the FILEs named, relative to ROOT), stored
// Brotli-compressed under "/<relative path>", and the digests of the inline
// scripts of each HTML page. OUT is left untouched when its text would not
// change, so nothing recompiles needlessly.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "embedded/bundle.hpp"
#include "util/atomic_file.hpp"

namespace fs = std::filesystem;

namespace {

// Octal escapes always have three digits, so a digit that follows is not drawn in: byte 1 before
// "2" becomes \0012, read as \001 and then 2. The question mark is escaped so that no trigraph can
// form. `unsigned char` keeps high bytes positive, so 0xff gives \377 and fits the buffer of five
// with its end mark.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
      line += 4;
    }
    // Adjacent literals are joined by the compiler, so the break adds nothing to the data. A line
    // ends at 120 to 123 characters, as an escape adds four at once.
    if (line >= 120) {
      out += "\"\n    \"";
      line = 0;
    }
  }
  return out + "\"";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tolvo_embed: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: tolvo_embed OUT.cpp FUNCTION ROOT [FILE...]");
  const fs::path out = argv[1];
  const std::string function = argv[2];
  const fs::path root = argv[3];

  std::vector<fs::path> files;
  if (argc > 4) {
    for (int i = 4; i < argc; ++i) files.push_back(argv[i]);
  } else {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root));
    // A failed step also ends the loop, so the error is looked at here and a partial list is never
    // embedded.
    if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
  }
  // Directory order is unspecified; sorting gives the same text for the same files, which the
  // comparison with the existing output relies on.
  std::sort(files.begin(), files.end());
  if (files.empty()) return fail("nothing to embed in " + root.string());

  std::string text = "// Made by tolvo_embed from " + root.string() + "; not to be edited.\n"
                     "#include \"embedded/built_in.hpp\"\n\nnamespace embedded {\nnamespace {\n\n";
  std::string table, digests;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto bytes = util::read_file(root / files[i]);
    if (!bytes) return fail("cannot read " + (root / files[i]).string());
    const std::string key = "/" + files[i].generic_string();
    const std::string packed = embedded::compress(*bytes);
    // Empty output counts as a failure only when there was something to compress.
    if (packed.empty() && !bytes->empty()) return fail("cannot compress " + key);
    text += "constexpr char kFile" + std::to_string(i) + "[] =\n    " + literal(packed) + ";\n\n";
    // The packed size is written out because the data may contain zero bytes and the array is one
    // longer than it, for the literal's closing zero.
    table += "    {" + literal(key) + ", {kFile" + std::to_string(i) + ", " + std::to_string(packed.size()) + "}, " +
             std::to_string(bytes->size()) + "},\n";
    if (key.ends_with(".html"))
      for (const auto& digest : embedded::inline_script_digests(*bytes))
        digests += "    {" + literal(key) + ", " + literal(digest) + "},\n";
  }
  text += "constexpr File kFiles[] = {\n" + table + "};\n";
  // C++ has no arrays of length zero, so without digests the array is left out and the bundle gets
  // `{}` instead.
  if (!digests.empty()) text += "constexpr ScriptDigest kDigests[] = {\n" + digests + "};\n";
  text += "\n}  // namespace\n\nBundle " + function + "() { return Bundle{kFiles, " +
          (digests.empty() ? std::string("{}") : std::string("kDigests")) + "}; }\n\n}  // namespace embedded\n";

  auto existing = util::read_file(out);
  if (existing && *existing == text) return 0;
  std::error_code ec;
  // The error is not looked at: for a bare file name the parent is empty, and a folder that could
  // not be made shows up as a failed write.
  fs::create_directories(out.parent_path(), ec);
  if (auto written = util::write_atomically(out, text); !written) return fail("cannot write " + out.string());
  return 0;
}
