#pragma once
// Clip edits: one change for one clip (`edit_clip`) or for every other clip
// of a project (`apply_to_project_clips`), each carried out by the engine's
// "edit" on the clip's document; the record then mirrors the few facts it
// keeps outside the document. Edits of one document never overlap.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editing/context.hpp"
#include "engine/run.hpp"
#include "json/answer.hpp"
#include "library/project.hpp"
#include "library/store.hpp"
#include "work/work_state.hpp"


namespace editing {

// The engine's answer to "edit", and `edit_clip`'s.
struct Edited {
  std::filesystem::path spec_path;
  std::uint64_t duration_ms = 0;
  std::uint64_t removed_ms = 0;
  std::uint64_t caption_phrases = 0;
  bool needs_render = false;
  std::optional<std::filesystem::path> path;
  std::optional<std::filesystem::path> cover_path;
  friend bool operator==(const Edited&, const Edited&) = default;
};

inline constexpr std::string_view kStillRunning = "That project is still running.";

// Why a clip's document cannot be worked on (missing, or damaged: not JSON,
// or not of a clip's shape), said before the engine runs, which would answer
// with its own line and the document's path; none when it reads.
std::optional<std::string> clip_document_refusal(const std::filesystem::path& spec);

// Where one clip's work happens, as its project's record has it: the
// clip's document (in the clips folder of the work folder), the work folder
// and the recording. The engine draws from these, never from the places the
// document itself names.
struct ClipPlace {
  std::filesystem::path spec;
  std::filesystem::path work;
  std::filesystem::path recording;  // empty: none recorded
  std::filesystem::path data;       // the data folder's present place; empty: not said
  // The engine's words for the work folder, the data folder and, with
  // `recording`, the recording.
  std::vector<std::string> arguments(bool recording) const;
};

// The refusal of a clip document `spec` of the project whose work folder is
// `work`: its own (clip_document_refusal), or the damaged-document sentence
// when it lies anywhere but in the work folder's clips folder.
std::optional<std::string> placed_document_refusal(const std::filesystem::path& spec, const std::filesystem::path& work);

// The clip's place, or the sentence that refuses the work.
std::expected<ClipPlace, std::string> clip_place_of(const library::Library& library, const util::Uuid& id,
                                                    std::uint64_t rank);
// The clip's document, or the sentence that refuses the work.
std::expected<std::filesystem::path, std::string> spec_path_of(const library::Library& library, const util::Uuid& id,
                                                               std::uint64_t rank);

// What a command on one clip holds while it works: the interactive guard
// (waking the job pump when dropped), its own copy of the engine paths and
// the clip's place.
struct ClipWork {
  work::WorkGuard guard;
  engine::EnginePaths paths;
  ClipPlace place;
};
std::expected<ClipWork, std::string> start_clip_work(const Context& c, const util::Uuid& id, std::uint64_t rank);

// The change with a null "title" or "description" made "".
json::Value clearing_as_empty(json::Value change);

// One engine "edit" of one document, with the place's words
// (ClipPlace::arguments); edits of the same document wait for each other.
std::expected<Edited, engine::EngineError> apply_change(const engine::EnginePaths& paths,
                                                        const std::filesystem::path& spec, const json::Value& change,
                                                        const std::vector<std::string>& place = {});

// The documents of the project's clips other than `except_rank`, in record
// order; clips without one are left out.
std::vector<std::filesystem::path> other_clip_specs(const library::Project& project, std::uint64_t except_rank);

json::Answer edit_clip(const Context& c, const util::Uuid& id, std::uint64_t rank, const json::Value& change);
// `except`: the rank left as it is; `dry`: count the clips without changing them.
json::Answer apply_to_project_clips(const Context& c, const util::Uuid& id, std::uint64_t except, json::Value change,
                                    std::optional<bool> dry);

}  // namespace editing

template <>
struct json::Fields<editing::Edited> {
  using E = editing::Edited;
  static constexpr std::string_view name = "Edited";
  static constexpr auto list = std::tuple{
      json::field("spec_path", &E::spec_path),
      json::field("duration_ms", &E::duration_ms),
      json::field("removed_ms", &E::removed_ms),
      json::field("caption_phrases", &E::caption_phrases),
      json::field("needs_render", &E::needs_render),
      json::defaulted("path", &E::path),
      json::defaulted("cover_path", &E::cover_path),
  };
};
