#pragma once
// Real media files for the media tests, made with ffmpeg once per test
// program, and a project library to add them to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "asset/scope.hpp"
#include "engine/invocation.hpp"
#include "json/parse.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/engine_paths.hpp"
#include "testing/temp_dir.hpp"
#include "work/work_state.hpp"

namespace media::testing {

namespace fs = std::filesystem;

inline std::string ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto run = platform::run_to_end({"ffmpeg", all, {}, {}, false});
  if (!run || !run->status.success())
    throw std::runtime_error("ffmpeg could not make a test file: " + (run ? run->stderr_bytes : run.error()));
  return run->stdout_bytes;
}

inline json::Value ffprobe(const fs::path& file, std::vector<std::string> extra = {"-show_format", "-show_streams"}) {
  std::vector<std::string> args = {"-v", "error", "-print_format", "json"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(file.string());
  auto run = platform::run_to_end({"ffprobe", args, {}, {}, false});
  if (!run || !run->status.success()) return json::Value();
  return json::parse(run->stdout_bytes).value_or(json::Value());
}

inline std::uint64_t duration_ms_of(const fs::path& file) {
  const auto probe = ffprobe(file);
  const auto& d = json::member(json::member(probe, "format"), "duration");
  return d.is_string() ? static_cast<std::uint64_t>(std::stod(d.get<std::string>()) * 1000.0 + 0.5) : 0;
}

// The files, by name: "video.mp4" (1280x720, 6 s, a tone), "small.mp4"
// (320x180, 3 s), "clicks.wav" (a click every 500 ms for 8 s), "tone.wav",
// "tone.ogg", "tone.opus", "cover.mp3" (with a cover picture), "picture.png"
// and "text.mp4" (no media at all).
class Files {
 public:
  static const Files& get() {
    static const Files files;
    return files;
  }
  fs::path operator[](const std::string& name) const { return dir_.path() / name; }

 private:
  Files() {
    const auto at = [&](const char* name) { return (dir_.path() / name).string(); };
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15:duration=6", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
            "aac", "-shortest", at("video.mp4")});
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=15:duration=3", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", at("small.mp4")});
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(lt(mod(t,0.5),0.01),0.9*sin(2*PI*1500*t),0)':s=44100:d=8", at("clicks.wav")});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", at("tone.wav")});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libvorbis", at("tone.ogg")});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libopus", at("tone.opus")});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1",
            "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-c:a", "libmp3lame", "-disposition:v",
            "attached_pic", "-id3v2_version", "3", at("cover.mp3")});
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", at("picture.png")});
    testing_support::write_text(dir_.path() / "text.mp4", "this is not a video at all\n");
  }
  testing_support::TempDir dir_;
};

// The engine paths of an application data folder, with a project library.
struct Place {
  // A new project record with no media.
  util::Uuid project() {
    auto p = library::Project::create("talk", dir.path() / "talk.mp4", library::JobOptions::defaults(),
                                      paths.work_dir);
    EXPECT_TRUE(library.save(p));
    return p.id;
  }

  testing_support::TempDir dir;
  fs::path data = dir.path() / "data";
  engine::EnginePaths paths = testing_support::engine_paths_under(data);
  library::Library library = *library::Library::open(data / "library");
  work::WorkState gate;
  asset::Scope scope;
};

// Sets the stand-in engine's scenario for one scope.
struct Scenario {
  explicit Scenario(const char* name) { ::setenv("TOLVO_ENGINE_SCENARIO", name, 1); }
  ~Scenario() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

}  // namespace media::testing
