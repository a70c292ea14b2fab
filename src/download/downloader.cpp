#include "download/downloader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "json/parse.hpp"
#include "util/atomic_file.hpp"

namespace download {

std::expected<Shipped, std::string> Shipped::of(const std::filesystem::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  if (!S_ISREG(facts.st_mode)) return std::unexpected(path.string() + " is not a file");
  Shipped shipped;
  shipped.bytes = static_cast<std::uint64_t>(facts.st_size);
  if (facts.st_mtim.tv_sec >= 0) {
    shipped.modified_ms = static_cast<std::uint64_t>(facts.st_mtim.tv_sec) * 1000 +
                          static_cast<std::uint64_t>(facts.st_mtim.tv_nsec) / 1'000'000;
  }
  return shipped;
}

Downloader Downloader::create(const std::filesystem::path& shipped, const std::filesystem::path& app_data) {
  Downloader downloader;
  downloader.shipped_ = shipped;
  downloader.copy_ = app_data / "downloader" / "yt-dlp";
  downloader.record_ = app_data / "downloader" / "shipped.json";
  return downloader;
}

bool Downloader::copy_is_current() const {
  auto shipped = Shipped::of(shipped_);
  if (!shipped) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(copy_, ec)) return false;
  auto text = util::read_file(record_);
  if (!text) return false;
  // Only the object form counts as a record.
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return false;
  auto recorded = json::from_text<Shipped>(*text);
  return recorded && *recorded == *shipped;
}

std::filesystem::path Downloader::program() const { return copy_is_current() ? copy_ : shipped_; }

}  // namespace download
