#pragma once
// Naming a served file's content type: by its leading bytes where they carry a
// known signature, else by the extension of its name.
#include <string_view>

namespace asset {

// How many leading bytes are read to recognise the content.
inline constexpr std::size_t kSniffBytes = 8192;

// The content type whose signature the leading bytes carry; empty when none.
std::string_view sniff(std::string_view head);

// The content type for the extension of the file name (the text after its
// last "."), compared exactly; "text/html" for any other.
std::string_view by_extension(std::string_view path);

// The answer's content type: a ".svg" path by its extension; otherwise the
// sniffed type unless there is none or it is "text/plain", then the extension.
std::string_view content_type(std::string_view path, std::string_view head);

}  // namespace asset
