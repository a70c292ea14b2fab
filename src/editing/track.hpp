#pragma once
// One tracking run of the engine: "track" with its request file, followed
// like a render, its child handed to a holder so it can be stopped.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run.hpp"

namespace editing {

// The argument record of one tracking run.
struct Tracking {
  std::filesystem::path spec;
  std::filesystem::path work;
  std::filesystem::path request;
  unsigned threads = 1;

  // "track", spec, "--request", request, "--work-dir", work, "--threads", n
  // (0 written as 1), "--exit-with-parent", "--format", "json".
  std::vector<std::string> arguments() const;
};

engine::Started track(const engine::EnginePaths& paths, const Tracking& tracking, const engine::Holder& holder,
                      const engine::OnEvent& on_event);

}  // namespace editing
