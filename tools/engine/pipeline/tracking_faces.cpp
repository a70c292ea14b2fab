// analyzing_video and tracking_faces: the picture's work runs beside the
// stages from validating on; analyzing_video's end is left to transcribing's
// start, and tracking_faces waits for the work, its share done standing for
// the stage's progress.
#include <cmath>

#include "common/json_files.hpp"
#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

std::expected<void, std::string> analysing_video(Stages& stages, const PictureWork& picture) {
  return stages.stage(JobState::analyzing_video, picture.reused(), [] { return std::expected<void, std::string>{}; },
                      false);
}

std::expected<void, std::string> tracking_faces(Stages& stages, PictureWork& picture) {
  const Options& o = stages.options;
  const fs::path faces_file = stages.file("faces.json");
  auto done = stages.stage(JobState::tracking_faces, o.tracking && picture.reused(), [&]() -> std::expected<void, std::string> {
        // Faces are found in the playback copy: while its work goes on, its
        // share done stands for this stage's progress.
        double said = 0;
        auto waiting = [&](double share) {
          if (share <= said) return;
          said = share;
          stages.log.info(p::kStageProgress, {{"stage", std::string(state::name(JobState::tracking_faces))},
                                        {"fraction", std::round(share * 1000) / 1000}});
        };
        if (auto joined = picture.join(waiting); !joined) return joined;
        if (!o.tracking || fs::exists(faces_file)) return {};
        return write_json(faces_file, {{"faces", json::Value::array()}});
      });
  if (!done) return done;
  return picture.join();
}

}  // namespace tolvo::pipeline_run
