#pragma once
// The stand-in engine and ffmpeg in tests: render a clip document, grab a
// frame of what was rendered, measure a stretch of its sound.
#include <filesystem>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "platform/process.hpp"

namespace testing_support {

// Runs a program to its end; anything but success fails the test.
platform::Output run_tool(const std::string& program, std::vector<std::string> args);

// Runs ffmpeg quietly, overwriting what it writes.
void ffmpeg(std::vector<std::string> args);

// Writes the clip document as <dir>/<name>.spec.json and renders it with the
// stand-in engine; answers the document's output.
std::filesystem::path render_document(const std::filesystem::path& dir, const std::string& name, const json::Value& doc);

// How a frame is read: width x height pixels of `pixels` ("rgb24" or "gray"),
// the picture scaled to that size first when `scaled`.
struct FrameShape {
  int width = 0, height = 0;
  const char* pixels = "rgb24";
  bool scaled = false;
};

// The frame of a video at `seconds`, row after row. Anything but a whole
// frame fails the test and comes back cut or padded to the size.
std::string grab_frame(const std::filesystem::path& video, double seconds, const FrameShape& shape);

// The mean loudness (dB) of the file's sound from `from` to `to` seconds.
double mean_volume(const std::filesystem::path& file, double from, double to);

// How long the file lasts, in seconds, as ffprobe reads it.
double duration_of(const std::filesystem::path& file);

}  // namespace testing_support
