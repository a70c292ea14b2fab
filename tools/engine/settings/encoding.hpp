#pragma once
// How every clip a user receives is encoded: the clips a run makes, renders
// and exports all take their video encoder's settings from here.
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

// CRF 19 at "faster": faces and flat backgrounds stay free of blocks at a
// clip's size (CRF 23 at "veryfast" left them blocky), for about the same
// drawing time and two to three times the bytes.
inline constexpr int kClipCrf = 19;

// "-c:v" and the encoder's speed settings (no rate control). For x264: the
// coarser sub-pixel search (subme 2 for 4) encodes in two thirds of the time
// at the same likeness to the source (SSIM within 0.0003) and a few percent
// fewer bytes; "veryfast" at CRF 19 lost five times as much. One reference
// frame, the diamond search and no trellis take a further fifth off the
// encoding for SSIM 0.0002 lower and 2 % more bytes.
std::vector<std::string> video_encoder_arguments(std::string_view encoder);

// A clip drawn into an MP4 at the clips' quality: H.264 and AAC.
std::vector<std::string> clip_codec_arguments();

}  // namespace tolvo
