#pragma once
// The page's commands over the project library. Each takes its arguments as
// the command table read them, works through the Library and answers one JSON
// value or one sentence shown as is.
#include "events/event_sink.hpp"
#include "json/answer.hpp"
#include "json/value.hpp"
#include "library/store.hpp"

namespace library {

// -> ProjectPage
json::Answer list_projects_page(const Library& library, events::EventSink& events, const ProjectQuery& asked);
// -> LibraryDigest
json::Answer library_digest(const Library& library, events::EventSink& events, std::uint64_t recent);
// -> SearchResults
json::Answer search_library(const Library& library, events::EventSink& events, const std::string& query);
// -> the record as loaded
json::Answer get_project(const Library& library, events::EventSink& events, const util::Uuid& id);
// -> the record as saved; a null verdict clears the clip's
json::Answer set_clip_verdict(const Library& library, events::EventSink& events, const util::Uuid& id, std::uint64_t rank,
                              const std::optional<Verdict>& verdict);

// A record as the page receives it; a record that cannot be written answers
// the Corrupt text for its path.
json::Answer record_answer(const Library& library, const Project& project);

}  // namespace library
