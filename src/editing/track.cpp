/*
 * Builds the command line of one tracking run and starts it, passing the holder and the event
 * callback on as they came.
 */
#include "editing/track.hpp"

#include <algorithm>

#include "engine/protocol.hpp"

namespace editing {

namespace p = engine::protocol;

std::vector<std::string> Tracking::arguments() const {
  // An option's value must directly follow its name; kExitWithParent stands alone and takes none.
  return {std::string(p::kTrack),   spec.string(),
          std::string(p::kRequest), request.string(),
          std::string(p::kWorkDir), work.string(),
          std::string(p::kThreads), std::to_string(std::max(threads, 1u)),
          std::string(p::kExitWithParent), std::string(p::kFormat),
          std::string(p::kJson)};
}

engine::Started track(const engine::EnginePaths& paths, const Tracking& tracking, const engine::Holder& holder,
                      const engine::OnEvent& on_event) {
  return engine::run_following_held(paths, tracking.arguments(), holder, on_event);
}

}  // namespace editing
