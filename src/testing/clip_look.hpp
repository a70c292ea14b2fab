#pragma once
// Made clips seen as a viewer sees them, for tests that check whose face they
// show: their pictures with the recording's time each shows, and the two
// people of the portrait scenes told apart. Header only: its users link
// OpenCV themselves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "json/parse.hpp"
#include "platform/process.hpp"
#include "testing/face_look.hpp"
#include "testing/headless.hpp"
#include "testing/portrait_scene.hpp"
#include "testing/stand_in.hpp"

namespace testing_support {

namespace clip_look_fs = std::filesystem;

// Grey pictures of a video `rate` a second, the first half a step in, in one decoding.
inline std::vector<std::string> pictures_of(const clip_look_fs::path& video, double rate, int width, int height) {
  const auto out = run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", video.string(), "-vf",
                 fmt::format("fps={}:start_time={}:round=near,scale={}:{}", rate, 0.5 / rate, width, height), "-f",
                 "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<std::string> frames;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; at + size <= out.stdout_bytes.size(); at += size) frames.push_back(out.stdout_bytes.substr(at, size));
  return frames;
}

inline json::Value read(const clip_look_fs::path& file) { return json::Value::parse(read_text(file)); }

// Tells the two people apart: a face found in a picture against each
// portrait's own face, both grey, levelled and made one small size.
class People {
 public:
  explicit People(FaceLook& faces) : faces_(faces) {
    for (char who : {'a', 'b'}) {
      const auto grey = run_tool(
          "ffmpeg", {"-nostdin", "-v", "error", "-i", portrait(who).string(), "-vf", "scale=-2:600", "-f",
                     "rawvideo", "-pix_fmt", "gray", "-"});
      const int width = static_cast<int>(grey.stdout_bytes.size() / 600);
      const auto found = faces.in(grey.stdout_bytes, width, 600);
      EXPECT_FALSE(found.empty()) << portrait(who);
      if (found.empty()) continue;
      const auto largest = *std::max_element(found.begin(), found.end(),
                                             [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
      faces_of_.emplace_back(who, small(cv::Mat(600, width, CV_8UC1, const_cast<char*>(grey.stdout_bytes.data())), largest));
    }
  }

  // Who the face at `rect` of a grey picture is: 'a', 'b', or 0 when it is like neither.
  char who(const std::string& grey, int width, int height, const cv::Rect& rect) const {
    const cv::Mat face = small(cv::Mat(height, width, CV_8UC1, const_cast<char*>(grey.data())), rect);
    char best = 0;
    double most = kLikeAtLeast;
    for (const auto& [who, own] : faces_of_) {
      cv::Mat score;
      cv::matchTemplate(face, own, score, cv::TM_CCOEFF_NORMED);
      if (score.at<float>(0, 0) > most) best = who, most = score.at<float>(0, 0);
    }
    return best;
  }

  // The people whose faces a grey picture shows.
  std::set<char> in(const std::string& grey, int width, int height) const {
    std::set<char> out;
    for (const auto& f : faces_.in(grey, width, height))
      if (const char w = who(grey, width, height, f)) out.insert(w);
    return out;
  }

 private:
  static constexpr double kLikeAtLeast = 0.4;
  static cv::Mat small(const cv::Mat& picture, const cv::Rect& rect) {
    cv::Mat out;
    cv::resize(picture(rect & cv::Rect(0, 0, picture.cols, picture.rows)), out, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    cv::equalizeHist(out, out);
    return out;
  }
  FaceLook& faces_;
  std::vector<std::pair<char, cv::Mat>> faces_of_;
};

// The engine's answer to a pipeline run for 9:16 clips, with `options` more.
inline json::Value run_pipeline(const clip_look_fs::path& recording, const clip_look_fs::path& work, const std::vector<std::string>& options) {
  std::vector<std::string> args{"pipeline", recording.string(), "--output", work.string(), "--aspect", "9:16",
                                "--threads", "2"};
  args.insert(args.end(), options.begin(), options.end());
  auto run = platform::run_to_end({bin_dir() / "tolvo", args, {}, {}, false});
  EXPECT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  if (!run) return json::Value::object();
  const std::string text = run->stdout_bytes.substr(0, run->stdout_bytes.find_last_not_of('\n') + 1);
  return json::Value::parse(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

// A made clip seen as a viewer sees it: its pictures `rate` a second (at a
// quarter of its size, or `shrink` times smaller), each with the time of the
// recording it shows.
struct ClipSeen {
  clip_look_fs::path spec;
  int width = 0, height = 0;
  std::vector<std::string> pictures;
  std::vector<std::optional<double>> source_ms;
  json::Value document;
};

inline std::optional<double> source_time(const json::Value& document, double clip_ms) {
  for (const auto& s : document["source"]["edit"]["segments"])
    if (clip_ms >= s["output"]["start"].get<double>() && clip_ms < s["output"]["end"].get<double>())
      return s["source"]["start"].get<double>() + clip_ms - s["output"]["start"].get<double>();
  return std::nullopt;
}

inline ClipSeen seen_in(const json::Value& clip, double rate, int shrink = 4) {
  ClipSeen out;
  out.spec = clip["spec_path"].get<std::string>();
  out.document = read(out.spec);
  out.width = out.document["frame"]["width"].get<int>() / (2 * shrink) * 2;
  out.height = out.document["frame"]["height"].get<int>() / (2 * shrink) * 2;
  out.pictures = pictures_of(clip["path"].get<std::string>(), rate, out.width, out.height);
  for (std::size_t i = 0; i < out.pictures.size(); ++i)
    out.source_ms.push_back(source_time(out.document, (0.5 + static_cast<double>(i)) * 1000 / rate));
  return out;
}

// The clip's cover, grey, at the size of its pictures.
inline std::string cover_of(const json::Value& clip, const ClipSeen& seen) {
  return run_tool("ffmpeg", {"-nostdin", "-v", "error", "-i", clip["cover_path"].get<std::string>(),
                                              "-vf", fmt::format("scale={}:{}", seen.width, seen.height), "-f",
                                              "rawvideo", "-pix_fmt", "gray", "-"})
      .stdout_bytes;
}

}  // namespace testing_support
