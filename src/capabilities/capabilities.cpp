/*
 * Gives the edition's fixed answer and settles a project's options. Options that were given are
 * kept as they are, the defaults stand in only when none came, and both pass the same validation.
 */
#include "capabilities/capabilities.hpp"

namespace capabilities {

DesktopCapabilities desktop_capabilities() {
  DesktopCapabilities c;
  c.edition = "offline";
  return c;
}

library::JobOptions processing_defaults() {
  auto chosen = library::JobOptions::defaults();
  // Validation refuses clip descriptions, so the defaults must not ask for them.
  chosen.describe_clips = false;
  return chosen;
}

std::expected<library::JobOptions, std::string> processing_options(std::optional<library::JobOptions> options) {
  library::JobOptions chosen = options ? std::move(*options) : processing_defaults();
  if (auto ok = validate_processing_options(chosen); !ok) return std::unexpected(ok.error());
  return chosen;
}

std::expected<void, std::string> validate_processing_options(const library::JobOptions& o) {
  // Checked before the clip count, so options wrong in both ways get the cloud refusal. A prompt
  // counts even when empty.
  if (o.describe_clips || o.prompt.has_value() || !o.translate.empty()) return std::unexpected(std::string(kCloudRefusal));
  // Given ranges or the length "full" make the count irrelevant, so zero passes with either.
  if (!o.clip_ranges.empty()) return {};
  if (o.clip_length == "full") return {};
  if (o.clip_count == 0) return std::unexpected(std::string(kNoClipRefusal));
  return {};
}

}  // namespace capabilities
