// analyzing_video and tracking_faces: the picture's work runs beside the
// stages from validating on; analyzing_video's end is left to transcribing's
// start, and tracking_faces waits for the work, its share done standing for
// the stage's progress.
#include <cmath>

#include "json_files.hpp"
#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

bool Run::analysing_video() {
  return stage(JobState::analyzing_video, picture_reused_, [] { return std::expected<void, std::string>{}; }, false);
}

bool Run::tracking_faces() {
  const fs::path faces_file = o_.work / "faces.json";
  if (!stage(JobState::tracking_faces, o_.tracking && picture_reused_, [&]() -> std::expected<void, std::string> {
        // Faces are found in the playback copy: while its work goes on, its
        // share done stands for this stage's progress.
        double said = 0;
        auto waiting = [&](double share) {
          if (share <= said) return;
          said = share;
          log_.info(p::kStageProgress, {{"stage", std::string(state::name(JobState::tracking_faces))},
                                        {"fraction", std::round(share * 1000) / 1000}});
        };
        if (auto joined = side_.join(waiting); !joined) return joined;
        if (!o_.tracking || fs::exists(faces_file)) return {};
        return write_json(faces_file, {{"faces", json::Value::array()}});
      }))
    return false;
  if (auto joined = side_.join(); !joined) return failed(joined.error());
  return true;
}

}  // namespace tolvo::pipeline_run
