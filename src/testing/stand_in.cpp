/*
 * Outside programs are started through one runner, which records a test failure when a program
 * does not succeed and lets the caller carry on. What ffmpeg and ffprobe answer is then read from
 * the captured output: raw pixels from stdout, the loudness report from stderr, a duration as
 * plain text.
 */
#include "testing/stand_in.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "engine/clip_files.hpp"
#include "engine/protocol.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support {

platform::Output run_tool(const std::string& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  EXPECT_TRUE(out && out->status.success()) << program << ": " << (out ? out->stderr_bytes : out.error());
  // The check above does not stop the test, so callers get whatever was printed, or empty output
  // when the program could not be run.
  return out ? *out : platform::Output{};
}

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
  run_tool("ffmpeg", std::move(args));
}

std::filesystem::path render_document(const std::filesystem::path& dir, const std::string& name, const json::Value& doc) {
  const std::filesystem::path spec = engine::spec_file(dir, name);
  write_text(spec, doc.dump());
  run_tool((bin_dir() / engine::protocol::kProgram).string(), {std::string(engine::protocol::kRender), spec.string()});
  return doc["output"].get<std::string>();
}

std::string grab_frame(const std::filesystem::path& video, double seconds, const FrameShape& shape) {
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", seconds), "-i", video.string(), "-frames:v", "1"};
  if (shape.scaled) args.insert(args.end(), {"-vf", fmt::format("scale={}:{}", shape.width, shape.height)});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", shape.pixels, "-"});
  std::string bytes = run_tool("ffmpeg", std::move(args)).stdout_bytes;
  const std::size_t size = static_cast<std::size_t>(shape.width) * shape.height * (std::string_view(shape.pixels) == "gray" ? 1 : 3);
  EXPECT_EQ(bytes.size(), size) << video << " at " << seconds << " s";
  // For 1280x720 in rgb24 that is 1280 * 720 * 3 = 2764800 bytes; resizing keeps callers that
  // index pixels within bounds after a failure.
  bytes.resize(size);
  return bytes;
}

double mean_volume(const std::filesystem::path& file, double from, double to) {
  // No "-v error" here: volumedetect reports at info level on stderr, which that option would
  // silence.
  const auto out = run_tool("ffmpeg", {"-nostdin", "-ss", fmt::format("{:.2f}", from), "-t", fmt::format("{:.2f}", to - from), "-i",
                                       file.string(), "-af", "volumedetect", "-vn", "-f", "null", "-"});
  const auto at = out.stderr_bytes.find("mean_volume:");
  EXPECT_NE(at, std::string::npos) << out.stderr_bytes;
  // 12 is the length of "mean_volume:", so strtod starts just behind it and skips the blank.
  return at == std::string::npos ? 0 : std::strtod(out.stderr_bytes.c_str() + at + 12, nullptr);
}

double duration_of(const std::filesystem::path& file) {
  const auto out = run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return std::strtod(out.stdout_bytes.c_str(), nullptr);
}

}  // namespace testing_support
