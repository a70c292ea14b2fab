/*
 * Runs ffmpeg or ffprobe as a child process and waits for its end. The two public methods differ
 * only in the stored program path; both go through one helper that builds the command, rewrites
 * the arguments for a local-files run and hands on the time limit.
 */
#include "engine/media_tools.hpp"

#include "engine/local_media.hpp"

namespace engine {
namespace {

std::expected<platform::Output, std::string> run_tool(const std::filesystem::path& program,
                                                      std::vector<std::string> arguments, const ToolRun& run) {
  platform::Command command;
  command.program = program;
  // Only the chosen branch is evaluated, so `arguments` is moved from once.
  command.arguments = run.reach == Reach::local_files ? local_inputs(program, std::move(arguments)) : std::move(arguments);
  command.time_limit = run.time_limit;
  return platform::run_to_end(command);
}

}  // namespace

std::expected<platform::Output, std::string> MediaTools::ffmpeg(std::vector<std::string> arguments,
                                                                const ToolRun& run) const {
  return run_tool(ffmpeg_, std::move(arguments), run);
}

std::expected<platform::Output, std::string> MediaTools::ffprobe(std::vector<std::string> arguments,
                                                                 const ToolRun& run) const {
  return run_tool(ffprobe_, std::move(arguments), run);
}

}  // namespace engine
