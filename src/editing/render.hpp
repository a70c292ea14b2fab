#pragma once
// Rendering a clip: the engine's "render" of the clip's document, with
// "render:progress" while it works. A full render becomes the clip's file in
// the record and is announced with "job:finished"; a preview only answers
// its file.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editing/context.hpp"
#include "engine/run.hpp"
#include "json/answer.hpp"


namespace editing {

// The engine's answer to "render".
struct Rendered {
  std::filesystem::path path;
  friend bool operator==(const Rendered&, const Rendered&) = default;
};

std::expected<Rendered, engine::EngineError> render_one(const engine::EnginePaths& paths,
                                                        const std::filesystem::path& spec, bool preview,
                                                        const std::function<void(double fraction)>& on_progress,
                                                        const std::vector<std::string>& place = {});

json::Answer render_clip(const Context& c, const util::Uuid& id, std::uint64_t rank, bool preview);

}  // namespace editing

template <>
struct json::Fields<editing::Rendered> {
  static constexpr std::string_view name = "Rendered";
  static constexpr auto list = std::tuple{json::field("path", &editing::Rendered::path)};
};
