/*
 * Turns each text-assistant command into one save on the local store. The public functions choose
 * a path under "intelligence/" and build the JSON body, then hand both to `ask`, which opens the
 * store, sends the body and turns a failure into text the caller can show. Nothing is kept between
 * calls: each one opens a client of its own.
 */
#include "brand/assistant.hpp"

#include <string_view>

#include "account_sync/sync_error.hpp"
#include "repository/local.hpp"

namespace brand {
namespace {

// An absent value still gets its key in the body: with no duration, `suggest_prompt` sends
// "duration_ms" as null rather than leaving it out.
template <class T>
json::Value value_or_null(const std::optional<T>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// `body`: its keys in ascending order, absent values null.
json::Answer ask(const std::filesystem::path& app_data, std::string_view path, const json::Value& body) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  auto answer = store->save(path, body);
  // The store's own failure is wrapped as a refusal and rendered here, while a failure to open it,
  // above, is passed on unchanged.
  if (!answer) return std::unexpected(account_sync::SyncError::refused(std::move(answer.error())).display());
  return std::move(*answer);
}

}  // namespace

json::Answer suggest_prompt(const std::filesystem::path& app_data, const PromptAsk& asked) {
  return ask(app_data, "intelligence/prompt",
             {{"category", value_or_null(asked.category)},
              {"duration_ms", value_or_null(asked.duration_ms)},
              {"preset", asked.preset},
              {"tags", asked.tags},
              {"title", asked.title}});
}

json::Answer clip_suggestions(const std::filesystem::path& app_data, const std::vector<json::Value>& transcript,
                              std::uint64_t duration_ms, const std::vector<json::Value>& taken) {
  return ask(app_data, "intelligence/suggestions",
             {{"duration_ms", duration_ms}, {"taken", taken}, {"transcript", transcript}});
}

json::Answer clip_key_words(const std::filesystem::path& app_data, const std::vector<std::vector<std::string>>& lines) {
  return ask(app_data, "intelligence/key-words", {{"lines", lines}});
}

json::Answer translate_lines(const std::filesystem::path& app_data, const std::vector<std::string>& lines,
                             const std::string& into) {
  return ask(app_data, "intelligence/translate", {{"into", into}, {"lines", lines}});
}

}  // namespace brand
