// Local paths as URLs and back, and the byte range of a request. The first 8
// bytes are a file size (little-endian), the rest one text used as a range
// value, a URL, an encoded path and a local path.
#include <string>

#include "asset/range.hpp"
#include "asset/url.hpp"
#include "check.hpp"
#include "util/text.hpp"

namespace {

constexpr std::string_view kMediaBase = "http://127.0.0.1:4321/2b7e151628aed2a6/";

void check_range(std::string_view value, std::uint64_t size) {
  auto range = asset::parse_range(value, size);
  if (!range) return;
  FUZZ_CHECK(range->start <= range->end);
  FUZZ_CHECK(range->end < size);
  FUZZ_CHECK(range->length() <= asset::kLongestRange);
}

// A path's URL in either form reads back as that path.
void check_round_trip(std::string_view path, bool through_listener) {
  if (through_listener)
    asset::publish_media_base(std::string(kMediaBase));
  else
    asset::withdraw_media_base(kMediaBase);
  const std::string url = asset::local_file_url(std::string(path));
  const auto back = asset::local_path_of_url(url);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == util::to_valid_utf8(path));
  asset::withdraw_media_base(kMediaBase);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t file_size = 0;
  for (std::size_t i = 0; i < 8 && i < size; ++i) file_size |= std::uint64_t{data[i]} << (8 * i);
  const std::size_t head = size < 8 ? size : 8;
  const auto text = fuzz::text(data + head, size - head);

  check_range(text, file_size);

  // The view ends where the input ends: nothing past it may be read.
  const std::string decoded = asset::decode_path(text);
  FUZZ_CHECK(util::is_valid_utf8(decoded));

  const std::string encoded = asset::urlencoding(text);
  for (char c : encoded)
    FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("-._~/%").find(c) != std::string_view::npos);
  FUZZ_CHECK(asset::decode_path("/" + encoded) == util::to_valid_utf8(text));

  if (auto path = asset::url_path(text)) (void)asset::decode_path(*path);
  (void)asset::url_scheme_host(text);
  if (auto local = asset::local_path_of_url(text)) FUZZ_CHECK(util::is_valid_utf8(*local));

  check_round_trip(text, file_size & 1);
  return 0;
}
