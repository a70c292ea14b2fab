#pragma once
// What ffmpeg and ffprobe may open when they read a user's file: local files
// only, and only through demuxers of real pictures, sounds and videos. Text
// read as pictures ("tty", "ansi"), subtitles, playlists and lists naming
// other files are not media, and a playlist could name any file or address.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The demuxer names taken as media, comma-joined as ffmpeg's
// "-format_whitelist" takes them.
extern const std::string kMediaDemuxers;

// Whether ffprobe's demuxer names (comma-separated) include one of those.
bool media_container(std::string_view names);

// The arguments of an ffmpeg or ffprobe run (told apart by the program's
// name; other programs' arguments come back unchanged) with every input
// opened through the "file" protocol alone, and every input whose format the
// caller does not name ("-f") limited to the media demuxers.
std::vector<std::string> local_inputs(const std::filesystem::path& program, std::vector<std::string> arguments);

}  // namespace engine
