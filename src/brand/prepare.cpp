#include "brand/prepare.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "brand/brand_file.hpp"
#include "brand/store_request.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace brand {
namespace {

namespace fs = std::filesystem;
using repository::local::kFileUnavailable;

constexpr std::size_t kChunk = 256 * 1024;

// Preparations of one target take turns: no two write the same partial
// file, and the later one finds the finished copy.
std::mutex& turn_of(const fs::path& target) {
  static std::array<std::mutex, 64> turns;
  return turns[std::hash<std::string>{}(target.string()) % turns.size()];
}

// Only a file id in the form the store writes names a folder, so nothing
// sent can lead out of the kit's folder.
bool is_file_id(const std::string& text) {
  auto id = util::Uuid::parse(text);
  return id && id->to_string() == text;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting what the close reports.
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

// Which side of a copy failed, with the system's error number: reading the
// store's file is the store's failure, writing the copy is the command's.
struct CopyFailure {
  bool reading;
  int error;
};

// Streams the file in pieces and flushes the copy to disk before answering,
// so a rename after it never leaves an empty or partial target.
std::expected<void, CopyFailure> copy_flushed(const fs::path& from, const fs::path& to) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(CopyFailure{true, errno});
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, util::kPrivateFile));
  if (out.get() < 0) return std::unexpected(CopyFailure{false, errno});
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CopyFailure{true, errno});
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(CopyFailure{false, errno});
      }
      done += put;
    }
  }
  if (::fsync(out.get()) != 0) return std::unexpected(CopyFailure{false, errno});
  if (out.close() != 0) return std::unexpected(CopyFailure{false, errno});
  return {};
}

}  // namespace

std::string sanitised(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (char c : name)
    if (c != '/' && c != ':' && c != '\\' && c != '\0') kept.push_back(c);
  const auto first = kept.find_first_not_of('.');
  const auto rest = first == std::string::npos ? std::string_view() : std::string_view(kept).substr(first);
  const auto trimmed = util::trim(rest);
  return trimmed.empty() ? std::string("file") : std::string(trimmed);
}

json::Answer prepare_brand_kit(const fs::path& app_data, std::uint64_t kit, const std::vector<BrandFile>& files) {
  const fs::path kit_folder = app_data / "brand" / std::to_string(kit);
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());

  json::Value answer = json::Value::object();
  for (const auto& file : files) {
    if (file.collection != "logo" && file.collection != "music")
      return std::unexpected(fmt::format("There is no brand kit file called \u201c{}\u201d.", file.collection));
    if (!is_file_id(file.uuid)) return std::unexpected(refused(std::string(kFileUnavailable)));
    const fs::path folder = kit_folder / file.uuid;
    const fs::path target = folder / sanitised(file.name);

    std::lock_guard turn(turn_of(target));
    if (!util::is_regular_file(target)) {
      auto stored = store->stored_file(fmt::format("brand-kits/{}/file/{}", kit, file.collection));
      if (!stored) return std::unexpected(refused(stored.error()));
      // The kit's file was replaced since the page read the kit: a copy of
      // the new file would lie in the old file's folder for good.
      if (stored->uuid != file.uuid) return std::unexpected(refused(std::string(kFileUnavailable)));
      std::error_code ec;
      ec = util::make_private_folders(folder);
      if (ec) return std::unexpected(util::os_error_text(ec));
      const fs::path partial = folder / (target.filename().string() + ".part");
      if (auto copied = copy_flushed(stored->path, partial); !copied) {
        auto text = util::os_error_text(copied.error().error);
        return std::unexpected(copied.error().reading ? refused(std::move(text)) : std::move(text));
      }
      if (::rename(partial.c_str(), target.c_str()) != 0) return std::unexpected(util::os_error_text(errno));
      (void)util::sync_folder(folder);
    }
    answer[file.collection] = target.string();
  }
  return answer;
}

}  // namespace brand
