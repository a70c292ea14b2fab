#pragma once
// The page's commands over the project library. Each reads its named
// arguments, works through the Library and answers one JSON value or one
// sentence shown as is.
#include "events/event_sink.hpp"
#include "json/arguments.hpp"
#include "json/value.hpp"
#include "library/store.hpp"

namespace library {

// asked: ProjectQuery -> ProjectPage
json::Answer list_projects_page(const Library& library, events::EventSink& events, const json::Value& args);
// recent: u64 -> LibraryDigest
json::Answer library_digest(const Library& library, events::EventSink& events, const json::Value& args);
// query: text -> SearchResults
json::Answer search_library(const Library& library, events::EventSink& events, const json::Value& args);
// id: UUID -> the record as loaded
json::Answer get_project(const Library& library, events::EventSink& events, const json::Value& args);
// id: UUID, rank: u64, verdict: optional Verdict -> the record as saved
json::Answer set_clip_verdict(const Library& library, events::EventSink& events, const json::Value& args);

// A record as the page receives it; a record that cannot be written answers
// the Corrupt text for its path.
json::Answer record_answer(const Library& library, const Project& project);

}  // namespace library
