#pragma once
// Finding the external programs the application starts or hands on: beside
// the running executable, then in the development tree, else by bare name
// for the system to look up on PATH.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder of the running executable, when the system tells it.
std::optional<std::filesystem::path> executable_dir();

// The target name that suffixes programs kept in the development tree's
// "binaries" folder ("x86_64-unknown-linux-gnu").
std::string_view target_triple();

// Whether the application cannot do its work without the program, or merely
// uses it when it is there (deno, which the downloader can do without).
enum class Need : bool { required, optional };

// Never fails: a path beside the executable, a development copy, or the bare
// name. The bare name is logged "no bundled binary; falling back to PATH": at
// debug level when PATH has the program (the normal case on Linux) or the
// program is optional, as a warning when a required one is missing altogether.
std::filesystem::path resolve_tool(std::string_view name, Need need = Need::required);

// The same lookup with the two folders and the search path given.
std::filesystem::path resolve_tool_in(std::string_view name, const std::optional<std::filesystem::path>& beside,
                                      const std::filesystem::path& source_dir, std::string_view search_path,
                                      Need need = Need::required);

// Whether a folder of the colon-separated `search_path` holds an executable
// file called `name`.
bool on_search_path(std::string_view name, std::string_view search_path);

// The first executable file called `name` in a folder of the colon-separated
// `search_path`, as the shell would run it.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path);

// A bare program name as the path it runs from on PATH; a path with a folder,
// or a name PATH does not have, unchanged.
std::filesystem::path located(const std::filesystem::path& program);

// A program shipped beside the executable (the engine "tolvo"): that path,
// or the reason there is none.
std::expected<std::filesystem::path, std::string> shipped_program(std::string_view name);

}  // namespace platform
