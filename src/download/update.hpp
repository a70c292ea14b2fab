#pragma once
// Letting the downloader's working copy update itself: one run at a time
// across the whole process, every failure logged and swallowed.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.hpp"

namespace download {

// Held by whoever updates the working copy.
std::mutex& updating();

// Runs `program` with `arguments` to its end and logs what it said; true
// only when it exited with code 0.
bool update_downloader(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The update run between a listing that looked stale and its one retry:
// under updating(), makes the working copy, lets it run "--update", checks
// "--version", and records the shipped file it came from (or removes the
// record when the updated copy does not answer).
void update_working_copy(const Downloader& downloader);

}  // namespace download
