/*
 * Brings the models of a table into the models folder one after another, then has the engine check
 * itself. Where a target fails its digest, install_one requests the bytes beyond the partial
 * file's size with ModelDownload as receiver: head opens the file to append or start over, body
 * and tick write what has gathered and emit progress. After a complete transfer finish syncs the
 * file, and a matching digest lets it be renamed; a failed transfer goes through keep, so the next
 * run can resume.
 */
#include "offline_setup/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "engine/diagnostics.hpp"
#include "events/names.hpp"
#include "logging/log.hpp"
#include "offline_setup/http.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace offline_setup {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// INSTALLING: one installation in the whole process; a second is refused.
std::mutex& installing() {
  static std::mutex lock;
  return lock;
}

// Receives one model into its partial file, announcing every write.
class ModelDownload final : public http::Receiver {
 public:
  ModelDownload(std::string_view name, fs::path partial, std::uint64_t offset, events::EventSink& events)
      : name_(name), partial_(std::move(partial)), offset_(offset), events_(events) {}
  ~ModelDownload() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ModelDownload(const ModelDownload&) = delete;
  ModelDownload& operator=(const ModelDownload&) = delete;

  bool head(const http::Head& head) override {
    // Told apart from the other errors because the partial file may already be whole; install_one
    // settles that by its digest.
    if (head.status == 416) {
      unsatisfiable_ = true;
      return false;
    }
    if (head.status >= 400) {
      refusal_ = fmt::format("The requested URL returned error: {}", head.status);
      return false;
    }
    if (head.status != 206) {
      offset_ = 0;  // the whole file comes: start the partial file over
    } else {
      const auto& range = head.content_range;
      // The server must start exactly where the partial file ends. At offset 100, "bytes
      // 100-149/150" passes and "bytes 0-149/150" is refused; the dash also keeps out "bytes
      // 1000-". The file is not open yet, so a refusal leaves it as it was.
      if (!range || !util::is_visible_ascii(*range) || !range->starts_with(fmt::format("bytes {}-", offset_))) {
        refusal_ = std::string(kInvalidRange);
        return false;
      }
    }
    // The length covers this response alone: 100 bytes kept and 50 to come make a total of 150.
    if (head.length) total_ = offset_ + *head.length;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset_ > 0 ? O_APPEND : O_TRUNC);
    fd_ = ::open(partial_.c_str(), flags, util::kPrivateFile);
    if (fd_ < 0) {
      refusal_ = util::os_error_text(errno);
      return false;
    }
    last_write_ = Clock::now();
    return true;
  }

  std::expected<void, std::string> body(std::string_view bytes) override {
    buffer_.append(bytes);
    return flush_if_due();
  }

  // Writes a small remainder that has waited long enough, even when no further block comes.
  std::expected<void, std::string> tick() override { return flush_if_due(); }

  // After a complete transfer: writes what waits, syncs and closes the file.
  std::expected<void, std::string> finish() {
    if (auto ok = flush(); !ok) return ok;
    if (fd_ < 0) return {};
    // Synced before install_one renames the file, so the final name is not given to data the disk
    // may still lack.
    if (::fsync(fd_) != 0) return std::unexpected(util::os_error_text(errno));
    // fd_ is cleared before the close, so a failed close is not followed by a second one in the
    // destructor.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(util::os_error_text(errno));
    return {};
  }

  // After a failed transfer: keeps what arrived for the next attempt.
  void keep() {
    (void)flush();
    // Bytes that flush could not write are dropped: the next attempt goes by the file's size and
    // requests them again.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  bool unsatisfiable() const { return unsatisfiable_; }
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  std::expected<void, std::string> flush_if_due() {
    if (!should_flush(buffer_.size(), Clock::now() - last_write_)) return {};
    return flush();
  }

  std::expected<void, std::string> flush() {
    if (fd_ < 0 || buffer_.empty()) return {};
    const std::size_t pending = buffer_.size();
    auto written = write_pending(fd_, buffer_);
    // Counted before the result is checked, because a write can fail part way: with 600 of 1000
    // bytes written, 400 stay buffered and the offset grows by 600.
    offset_ += pending - buffer_.size();
    if (!written) return written;
    last_write_ = Clock::now();
    json::Value payload = json::Value::object();
    payload["bytes"] = offset_;
    payload["model"] = name_;
    payload["total"] = total_ ? json::Value(*total_) : json::Value(nullptr);
    events_.emit(events::kOfflineDownload, payload);
    return {};
  }

  std::string_view name_;
  fs::path partial_;
  std::uint64_t offset_;
  events::EventSink& events_;
  std::optional<std::uint64_t> total_;
  int fd_ = -1;
  std::string buffer_;
  Clock::time_point last_write_ = Clock::now();
  bool unsatisfiable_ = false;
  std::optional<std::string> refusal_;
};

std::expected<void, std::string> move_into_place(const fs::path& partial, const fs::path& target) {
  // Both names lie in one folder, so rename swaps the target in one step, without a half-copied
  // state.
  if (std::rename(partial.c_str(), target.c_str()) != 0) return std::unexpected(util::os_error_text(errno));
  return {};
}

std::expected<void, std::string> install_one(const ModelFile& model, const fs::path& folder,
                                             events::EventSink& events, std::chrono::milliseconds stall) {
  const fs::path target = folder / model.name;
  // A target with the right digest ends the work without a request; a damaged one stays until the
  // rename replaces it.
  if (verify_file(target, model.sha256)) return {};
  const fs::path partial = partial_path(target);
  std::uint64_t offset = 0;
  struct stat st {};
  if (::stat(partial.c_str(), &st) == 0) offset = static_cast<std::uint64_t>(st.st_size);

  ModelDownload download(model.name, partial, offset, events);
  http::Get request{std::string(model.url), offset};
  request.stall = stall;
  auto ended = http::get(request, download);
  if (!ended) {
    download.keep();
    return std::unexpected(ended.error());
  }
  if (download.unsatisfiable()) {
    // The partial file may hold the whole model already.
    if (verify_file(partial, model.sha256)) return move_into_place(partial, target);
    // Removed so that the next run starts from 0 instead of requesting the same range again.
    if (::unlink(partial.c_str()) != 0) return std::unexpected(util::os_error_text(errno));
    return std::unexpected(std::string(kMustRestart));
  }
  if (download.refusal()) return std::unexpected(*download.refusal());
  if (auto done = download.finish(); !done) return done;
  // A resumed file can mix bytes of two different downloads. On a mismatch it is removed, since
  // resuming would keep the wrong bytes.
  if (auto ok = verify_file(partial, model.sha256); !ok) {
    ::unlink(partial.c_str());
    return ok;
  }
  return move_into_place(partial, target);
}

}  // namespace

std::expected<void, std::string> write_pending(int fd, std::string& pending) {
  std::size_t done = 0;
  std::expected<void, std::string> result;
  while (done < pending.size()) {
    ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(util::os_error_text(errno));
      break;
    }
    // A result of 0 makes no progress and could repeat forever, so it ends the loop as an error.
    if (n == 0) {
      result = std::unexpected(std::string("failed to write whole buffer"));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  pending.erase(0, done);
  return result;
}

bool should_flush(std::size_t buffered, std::chrono::steady_clock::duration since_last_write) {
  // An empty buffer is not due, however long ago the last write was. 10 bytes wait out the 40 ms;
  // 16 MiB go at once.
  return buffered > 0 && (buffered >= kReceiveBuffer || since_last_write >= kFlushInterval);
}

fs::path partial_path(const fs::path& target) {
  fs::path partial = target;
  // The last extension alone is replaced, so two models differing just in that would share a
  // partial file.
  partial.replace_extension("partial");
  return partial;
}

json::Answer offline_install_models(const work::WorkState& gate, const engine::EnginePaths& paths,
                                        events::EventSink& events, const InstallOptions& options) {
  // Held until the function returns, so it spans the downloads and the engine's check.
  auto guard = gate.processing();
  if (!guard) return std::unexpected(guard.error());
  // Released before the work guard is dropped.
  std::unique_lock lock(installing(), std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(std::string(kAlreadyInstalling));
  const fs::path folder = paths.models_dir;
  for (const auto& model : options.table) {
    // The first failure ends the run. Models already renamed stay, and the next run passes over
    // them by their digest.
    if (auto ok = install_one(model, folder, events, options.stall); !ok) {
      logging::warn("tolvo::offline_setup", "model installation failed", {{"model", model.name}, {"error", ok.error()}});
      return std::unexpected(ok.error());
    }
  }
  if (auto report = models::doctor(paths); !report) return std::unexpected(report.error());
  return json::Value(nullptr);
}

}  // namespace offline_setup
