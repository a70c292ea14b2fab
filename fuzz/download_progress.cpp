// The downloader's progress lines, the numbers in them, and file names made
// from a video's title.
#include "check.hpp"
#include "download/arguments.hpp"
#include "download/fetch.hpp"
#include "util/text.hpp"

// Runs one input through three readers: line by line as progress, whole as a number, and whole as
// a title.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

namespace {

void check_name(std::string_view title) {
  const std::string name = download::name_for(title);
  FUZZ_CHECK(!name.empty());
  // The limit counts bytes, not characters: 60 characters of three bytes each already fill it.
  FUZZ_CHECK(name.size() <= 180);
  FUZZ_CHECK(util::is_valid_utf8(name));
  FUZZ_CHECK(name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  // front() and back() need a non-empty name, which the first check has ensured.
  FUZZ_CHECK(name.front() != '.' && name.front() != ' ' && name.back() != '.' && name.back() != ' ');
  // Naming must settle in one pass, so a finished name can be passed in again unchanged.
  FUZZ_CHECK(download::name_for(name) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);
  for (auto line : util::lines(text)) {
    auto progress = download::parse_progress(line);
    if (progress) FUZZ_CHECK(util::trim(line).starts_with(download::kProgressTag));
  }
  (void)download::read_number(text);
  check_name(text);
  return 0;
}
