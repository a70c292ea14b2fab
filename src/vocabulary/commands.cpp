/*
 * Connects the correction commands to Vocabulary. Each call builds a fresh Vocabulary for the
 * given folder, so no state is kept here, and answers with JSON or with the error text just as
 * Vocabulary gave it.
 */
#include "vocabulary/commands.hpp"

#include "vocabulary/vocabulary.hpp"

namespace vocabulary {

json::Answer list_vocabulary(const std::filesystem::path& app_data) {
  return json::to_value(Vocabulary::of(app_data).list());
}

json::Answer remember_correction(const std::string& heard, const std::string& meant, const std::filesystem::path& app_data) {
  auto entry = Vocabulary::of(app_data).remember(heard, meant);
  if (!entry) return std::unexpected(entry.error());
  return json::to_value(*entry);
}

json::Answer forget_correction(const std::string& id, const std::filesystem::path& app_data) {
  if (auto ok = Vocabulary::of(app_data).forget(id); !ok) return std::unexpected(ok.error());
  return json::Value(nullptr);
}

}  // namespace vocabulary
