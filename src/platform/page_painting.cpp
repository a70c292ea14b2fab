/*
 * Decides from environment variables and the device folder whether GL runs in software, and lists
 * the WebKit settings that follow from it. Nothing is set here: the caller gets name and value
 * pairs, and both inputs are passed in.
 */
#include "platform/page_painting.hpp"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// Unset, empty and "0" count as off; any other text, even "false", counts as on.
bool set_on(const std::optional<std::string>& value) { return value && !value->empty() && *value != "0"; }

bool has_render_node(const std::filesystem::path& devices) {
  std::error_code ec;
  // A missing or unreadable folder sets the error code instead of throwing, and the answer is then
  // false.
  for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool gl_in_software(const EnvironmentReader& environment, const std::filesystem::path& devices) {
  if (set_on(environment("LIBGL_ALWAYS_SOFTWARE"))) return true;
  if (const auto driver = environment("GALLIUM_DRIVER"); driver && (*driver == "llvmpipe" || *driver == "softpipe"))
    return true;
  return !has_render_node(devices);
}

std::vector<std::pair<std::string, std::string>> page_painting_settings(const EnvironmentReader& environment,
                                                                        const std::filesystem::path& devices) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!gl_in_software(environment, devices)) return out;
  // Being set is enough to be left alone, even when the value is "0" or empty.
  for (const char* name : {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_GST_DISABLE_GL_SINK"})
    if (!environment(name)) out.emplace_back(name, "1");
  return out;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
