/*
 * Collects named JSON events under a mutex and turns a taken batch into one JavaScript call. add()
 * builds the progress key before it locks, then overwrites a waiting event with an equal key or
 * appends a new one. take() swaps the list out under the lock and unpacks it afterwards, so adding
 * threads do not wait for the unpacking.
 */
#include "app/event_batch.hpp"

#include <utility>

#include "events/payload_keys.hpp"
#include "json/value.hpp"

namespace app {

namespace {

// The members that tell one job's progress from another's.
constexpr std::string_view kSameJob[] = {events::kJobProject, events::kClipWorkProject, "rank", "state", "provisional"};

}  // namespace

std::optional<std::string> EventBatch::progress_key(std::string_view name, const json::Value& payload) {
  if (!name.ends_with(":progress") || !payload.is_object()) return std::nullopt;
  std::string key(name);
  for (std::string_view field : kSameJob) {
    // The separator goes in even when the field is absent, so a value cannot slide into its
    // neighbour's place; JSON escapes line breaks inside strings.
    key += '\n';
    if (auto it = payload.find(field); it != payload.end()) key += json::compact_ascii(*it);
  }
  return key;
}

bool EventBatch::add(std::string_view name, const json::Value& payload) {
  auto key = progress_key(name, payload);
  std::lock_guard lock(mutex_);
  if (key) {
    for (auto& w : waiting_) {
      // Events that are not progress hold no key and so never equal this one; a match keeps its
      // old place in line.
      if (w.key == key) {
        w.event.payload = payload;
        return false;
      }
    }
  }
  const bool was_empty = waiting_.empty();
  waiting_.push_back({PageEvent{std::string(name), payload}, std::move(key)});
  return was_empty;
}

std::vector<PageEvent> EventBatch::take() {
  std::vector<Waiting> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(waiting_);
  }
  std::vector<PageEvent> events;
  events.reserve(taken.size());
  for (auto& w : taken) events.push_back(std::move(w.event));
  return events;
}

std::string emit_script(const std::vector<PageEvent>& events) {
  // Serialized twice below: once to JSON, then as a quoted string for the script.
  json::Value list = json::Value::array();
  for (const auto& e : events) {
    json::Value pair = json::Value::array();
    pair.push_back(e.name);
    pair.push_back(e.payload);
    list.push_back(std::move(pair));
  }
  // The batch is one string literal the page parses, cheaper to compile than the same objects as code.
  return "(function(s){var b=JSON.parse(s);for(var i=0;i<b.length;i++){var t=window.__TOLVO__;"
         "if(!t||typeof t.emit!=='function')return;"
         "try{t.emit(b[i][0],b[i][1]);}catch(e){setTimeout(function(){throw e;});}}})(" +
         json::compact_ascii(json::Value(json::compact_ascii(list))) + ");";
}

}  // namespace app
