#include "brand/assistant.hpp"

#include <string_view>

#include "account_sync/sync_error.hpp"
#include "repository/local.hpp"

namespace brand {
namespace {

// Keys in ascending order; the arguments' values unchanged (null when absent).
json::Value request(const json::Value& args,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  json::Value body = json::Value::object();
  for (const auto& [key, argument] : keys) body[std::string(key)] = json::member(args, argument);
  return body;
}

json::Answer ask(const std::filesystem::path& app_data, std::string_view path, const json::Value& args,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  auto store = repository::local::account_client(app_data);
  if (!store) return std::unexpected(store.error());
  auto answer = store->save(path, request(args, keys));
  if (!answer) return std::unexpected(account_sync::SyncError::refused(std::move(answer.error())).display());
  return std::move(*answer);
}

}  // namespace

json::Answer suggest_prompt(const json::Value& args, const std::filesystem::path& app_data) {
  return ask(app_data, "intelligence/prompt", args,
             {{"category", "category"}, {"duration_ms", "durationMs"}, {"preset", "preset"}, {"tags", "tags"},
              {"title", "title"}});
}

json::Answer clip_suggestions(const json::Value& args, const std::filesystem::path& app_data) {
  return ask(app_data, "intelligence/suggestions", args,
             {{"duration_ms", "durationMs"}, {"taken", "taken"}, {"transcript", "transcript"}});
}

json::Answer clip_key_words(const json::Value& args, const std::filesystem::path& app_data) {
  return ask(app_data, "intelligence/key-words", args, {{"lines", "lines"}});
}

json::Answer translate_lines(const json::Value& args, const std::filesystem::path& app_data) {
  return ask(app_data, "intelligence/translate", args, {{"into", "into"}, {"lines", "lines"}});
}

}  // namespace brand
