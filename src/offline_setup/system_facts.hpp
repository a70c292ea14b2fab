#pragma once
// What the operating system tells about the machine: processors, memory,
// mounted volumes and graphics adapters (from /proc and /sys).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace offline_setup {

struct Processors {
  std::uint64_t count = 0;
  std::string brand;  // the first processor's name; empty when none is named
};

// Reads a /proc/cpuinfo listing: one "processor" entry per logical processor,
// the first "model name" as the brand.
Processors parse_cpuinfo(std::string_view cpuinfo);
// This machine's; the count falls back to the online processors when the
// listing names none.
Processors processors();

// Total physical memory in bytes.
std::uint64_t memory_bytes();

struct Mount {
  std::filesystem::path point;
};

// The mount points of a /proc/self/mounts listing, in order (octal escapes
// such as "\040" decoded).
std::vector<Mount> parse_mounts(std::string_view listing);

// The mount holding `path`: among mount points that lead `path` component by
// component, the one with the most components (the last of equals).
std::optional<std::size_t> volume_for(const std::filesystem::path& path, const std::vector<Mount>& mounts);

// Space available to this user on the volume holding `path`; none when no
// mounted volume holds it.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

// One entry per graphics card under a DRM class folder (/sys/class/drm):
// its model name, with its video memory in parentheses when the driver
// tells it. Names come from the PCI id list when one is installed, else the
// driver's name.
std::vector<std::string> graphics_in(const std::filesystem::path& drm_root,
                                     const std::vector<std::filesystem::path>& pci_id_lists);
std::vector<std::string> graphics();

// "8 GB", "512 MB".
std::string memory_text(std::uint64_t bytes);

}  // namespace offline_setup
