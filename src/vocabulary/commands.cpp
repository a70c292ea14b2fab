#include "vocabulary/commands.hpp"

#include "vocabulary/vocabulary.hpp"

namespace vocabulary {

json::Answer list_vocabulary(const std::filesystem::path& app_data) {
  return json::to_value(Vocabulary::of(app_data).list());
}

json::Answer remember_correction(const json::Value& args, const std::filesystem::path& app_data) {
  auto heard = json::arg<std::string>(args, "heard", "remember_correction");
  if (!heard) return std::unexpected(heard.error());
  auto meant = json::arg<std::string>(args, "meant", "remember_correction");
  if (!meant) return std::unexpected(meant.error());
  auto entry = Vocabulary::of(app_data).remember(*heard, *meant);
  if (!entry) return std::unexpected(entry.error());
  return json::to_value(*entry);
}

json::Answer forget_correction(const json::Value& args, const std::filesystem::path& app_data) {
  auto id = json::arg<std::string>(args, "id", "forget_correction");
  if (!id) return std::unexpected(id.error());
  if (auto ok = Vocabulary::of(app_data).forget(*id); !ok) return std::unexpected(ok.error());
  return json::Value(nullptr);
}

}  // namespace vocabulary
