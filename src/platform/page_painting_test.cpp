/*
 * Runs page_painting_settings over a table of made-up environments and device folders, so neither
 * the machine's own variables nor its /dev/dri affects the result.
 */
#include "platform/page_painting.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Settings = std::vector<std::pair<std::string, std::string>>;

TEST(PagePainting, SoftwareGlPaintsThePageOnTheProcessorUnlessTheUserChose) {
  testing_support::TempDir with_device, without;
  // Only the "renderD" start of the name counts, so an empty file will do; card0 alone in the
  // other folder must not pass for a render node.
  testing_support::write_text(with_device / "renderD128", "");
  testing_support::write_text(with_device / "card0", "");
  testing_support::write_text(without / "card0", "");
  const Settings both = {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_GST_DISABLE_GL_SINK", "1"}};
  // The path `missing` is never created, which covers the folder that cannot be opened.
  const fs::path device = with_device.path(), none = without.path(), missing = without / "missing";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    fs::path devices;
    Settings wanted;
  } cases[] = {
      {"a graphics device", {}, device, {}},
      {"no render node", {}, none, both},
      {"no /dev/dri at all", {}, missing, both},
      {"Mesa told to draw in software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, device, both},
      {"told not to", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, device, {}},
      {"the software driver chosen", {{"GALLIUM_DRIVER", "llvmpipe"}}, device, both},
      {"another driver chosen", {{"GALLIUM_DRIVER", "iris"}}, device, {}},
      {"the user's own choice kept",
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
       none,
       {{"WEBKIT_GST_DISABLE_GL_SINK", "1"}}},
  };
  for (const auto& c : cases) {
    // Keeps unset apart from set to "0", which the case with the user's own choice depends on.
    auto environment = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    // Vectors compare in order, so the Skia entry has to come before the video sink one.
    EXPECT_EQ(platform::page_painting_settings(environment, c.devices), c.wanted) << c.name;
  }
}

}  // namespace
