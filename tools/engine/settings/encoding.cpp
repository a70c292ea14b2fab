/*
 * Builds ffmpeg argument lists: the clip list starts from the shared libx264 list and adds
 * quality, pixel format, audio and container.
 */
#include "encoding.hpp"

namespace tolvo {

std::vector<std::string> video_encoder_arguments(std::string_view encoder) {
  std::vector<std::string> out = {"-c:v", std::string(encoder)};
  if (encoder == "libx264")
    out.insert(out.end(), {"-preset", "faster", "-x264-params", "subme=2:ref=1:me=dia:trellis=0"});
  else if (encoder == "libx265")
    out.insert(out.end(), {"-preset", "faster"});
  // Any other encoder name gets just "-c:v" and itself, so its own defaults apply.
  return out;
}

std::vector<std::string> clip_codec_arguments() {
  std::vector<std::string> out = video_encoder_arguments("libx264");
  out.insert(out.end(), {"-crf", std::to_string(kClipCrf), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                         "-movflags", "+faststart", "-f", "mp4"});
  return out;
}

}  // namespace tolvo
