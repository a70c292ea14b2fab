/*
 * Keeps one small marker file that outlives the process: opening_project writes an id into it,
 * project_opened removes it, and trouble_opening reads back what is still there. The file is the
 * sole state, so the calls can fall in different runs of the program.
 */
#include "app_commands/opening.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "util/atomic_file.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace app_commands {
namespace fs = std::filesystem;

fs::path marker_path(const fs::path& app_data) { return app_data / "opening.lock"; }

json::Answer opening_project(const util::Uuid& id, const fs::path& app_data) {
  std::error_code ec;
  ec = util::make_private_folders(app_data);
  const std::string text = id.to_string();
  // Truncating first means that a short write leaves a piece of the new id, not a mix of two.
  const int fd = ::open(marker_path(app_data).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, util::kPrivateFile);
  if (fd >= 0) {
    // One write; a failure leaves whatever it left, as a crash would.
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
  }
  return json::Value(nullptr);
}

json::Answer project_opened(const fs::path& app_data) {
  std::error_code ec;
  // This overload reports a failure through `ec` and does not throw.
  fs::remove(marker_path(app_data), ec);
  return json::Value(nullptr);
}

json::Answer trouble_opening(const fs::path& app_data) {
  auto text = util::read_file(marker_path(app_data));
  if (!text || !util::is_valid_utf8(*text)) return json::Value(nullptr);
  auto id = util::Uuid::parse(util::trim(*text));
  if (!id) return json::Value(nullptr);
  return json::Value(id->to_string());
}

}  // namespace app_commands
