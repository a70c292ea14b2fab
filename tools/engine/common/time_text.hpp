#pragma once
// Times as text.
#include <cstdint>
#include <string>

namespace tolvo {

// A time as a clock reads it: "1:05" for 65 s, "1:01:05" past the hour.
std::string clock_time(std::uint64_t ms);

// A time as ffmpeg reads seconds: "65.020" for 65020 ms.
std::string seconds(std::uint64_t ms);

}  // namespace tolvo
