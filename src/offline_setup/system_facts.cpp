/*
 * Reads processors, memory, free disk space and graphics cards from /proc, /sys and system calls.
 * The parsers take text or folders as arguments, and thin wrappers feed them the live sources:
 * processors calls parse_cpuinfo, free_disk_bytes chains parse_mounts and volume_for, graphics
 * calls graphics_in. Nothing is kept between calls, so a new call reads the system afresh. What
 * can't be read comes back as zero, empty text, an empty list or no value, not as an error.
 */
#include "offline_setup/system_facts.hpp"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace offline_setup {

namespace {

namespace fs = std::filesystem;

// Without a line break find gives npos and the whole text is taken; an unreadable file gives empty
// text.
std::string first_line(const fs::path& file) {
  auto text = util::read_file(file);
  if (!text) return {};
  return std::string(util::trim(std::string_view(*text).substr(0, text->find('\n'))));
}

// "0x10de" -> "10de"
std::string pci_id(const fs::path& file) {
  std::string id = util::to_lower(first_line(file));
  if (id.starts_with("0x")) id.erase(0, 2);
  return id;
}

// A trailing slash leaves an empty last part, which is dropped: "/Volumes/Data/" gives "/",
// "Volumes", "Data", the same as without the slash.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path)
    if (!part.empty()) out.push_back(part.string());
  return out;
}

struct PciNames {
  std::string vendor;
  std::string device;  // empty when the list knows the vendor only
};

// "10de  NVIDIA Corporation" -> "NVIDIA Corporation", when the id is `id`.
std::optional<std::string_view> id_entry(std::string_view line, std::string_view id) {
  if (!line.starts_with(id) || !line.substr(id.size()).starts_with("  ")) return std::nullopt;
  return line.substr(id.size() + 2);
}

// Looks a vendor and device up in a pci.ids list: vendors at the start of a
// line, their devices below them indented by one tab.
std::optional<PciNames> pci_names(const std::vector<fs::path>& lists, std::string_view vendor,
                                  std::string_view device) {
  // The first list that knows the vendor decides, even when it lacks the device. A later list is
  // consulted when the earlier one could not be read or does not have the vendor.
  for (const auto& list : lists) {
    auto text = util::read_file(list);
    if (!text) continue;
    std::optional<PciNames> found;
    for (auto line : util::lines(*text)) {
      if (line.empty() || line.front() == '#') continue;
      if (line.front() != '\t') {
        if (found) break;  // past the vendor's devices
        if (auto name = id_entry(line, vendor)) found = PciNames{std::string(*name), {}};
        continue;
      }
      // Two tabs mark subsystem lines, whose ids must not be taken for device ids.
      if (!found || line.starts_with("\t\t")) continue;
      if (auto name = id_entry(line.substr(1), device)) {
        found->device = std::string(*name);
        break;
      }
    }
    if (found) return found;
  }
  return std::nullopt;
}

std::string driver_of(const fs::path& device) {
  auto text = util::read_file(device / "uevent");
  if (!text) return {};
  for (auto line : util::lines(*text))
    if (line.starts_with("DRIVER=")) return std::string(line.substr(7));
  return {};
}

}  // namespace

Processors parse_cpuinfo(std::string_view cpuinfo) {
  Processors out;
  // Kept apart from out.brand so that a first "model name" with an empty value still counts as the
  // first.
  bool branded = false;
  for (auto line : util::lines(cpuinfo)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = util::trim(line.substr(0, colon));
    auto value = util::trim(line.substr(colon + 1));
    if (key == "processor") ++out.count;
    if (key == "model name" && !branded) {
      out.brand = std::string(value);
      branded = true;
    }
  }
  return out;
}

Processors processors() {
  Processors out;
  if (auto text = util::read_file("/proc/cpuinfo")) out = parse_cpuinfo(*text);
  if (out.count == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    out.count = online > 0 ? static_cast<std::uint64_t>(online) : 0;
  }
  return out;
}

std::uint64_t memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening it first makes the product a 64-bit one.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::vector<Mount> parse_mounts(std::string_view listing) {
  std::vector<Mount> out;
  for (auto line : util::lines(listing)) {
    // "device mount-point type options dump pass"
    std::size_t start = 0;
    while (start < line.size() && line[start] != ' ') ++start;
    // Steps over the space to the mount point. In a line without a space, start ends up one past
    // the size and end equals it, so the check below drops the line before substr could throw.
    std::size_t end = ++start;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end <= start || end > line.size()) continue;
    std::string_view field = line.substr(start, end - start);
    std::string point;
    for (std::size_t i = 0; i < field.size(); ++i) {
      const bool escape = field[i] == '\\' && i + 4 <= field.size() &&
                          std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                                      [](char c) { return c >= '0' && c <= '7'; });
      if (!escape) {
        point.push_back(field[i]);
        continue;
      }
      // Three octal digits make one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a space. Skipping 3
      // here and 1 in the loop header passes the whole escape.
      point.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    }
    out.push_back({fs::path(point)});
  }
  return out;
}

std::optional<std::size_t> volume_for(const fs::path& path, const std::vector<Mount>& mounts) {
  const auto parts = components(path);
  std::optional<std::size_t> best;
  std::size_t best_depth = 0;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const auto point = components(mounts[i].point);
    // std::equal reads as many parts as the mount point has, so a mount point longer than the path
    // has to be turned away first.
    if (point.empty() || point.size() > parts.size()) continue;
    if (!std::equal(point.begin(), point.end(), parts.begin())) continue;
    // The >= lets a later mount on the same point replace an earlier one, because the later one
    // covers it.
    if (!best || point.size() >= best_depth) {
      best = i;
      best_depth = point.size();
    }
  }
  return best;
}

std::optional<std::uint64_t> free_disk_bytes(const fs::path& path) {
  auto listing = util::read_file("/proc/self/mounts");
  if (!listing) return std::nullopt;
  auto mounts = parse_mounts(*listing);
  auto index = volume_for(path, mounts);
  if (!index) return std::nullopt;
  struct statvfs st {};
  // Asks about the mount point and not the path, which therefore need not exist yet.
  if (::statvfs(mounts[*index].point.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string memory_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  // Adding half a unit rounds to the nearest: 1.5 GiB gives "2 GB", 1.4 GiB gives "1 GB".
  if (bytes >= kGiB) return fmt::format("{} GB", (bytes + kGiB / 2) / kGiB);
  return fmt::format("{} MB", (bytes + kMiB / 2) / kMiB);
}

std::vector<std::string> graphics_in(const fs::path& drm_root, const std::vector<fs::path>& pci_id_lists) {
  // cardN entries only (not their connectors or render nodes), by number.
  std::map<unsigned, fs::path> cards;
  std::error_code ec;
  for (fs::directory_iterator it(drm_root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with("card") || name.size() == 4) continue;
    unsigned number = 0;
    auto [ptr, err] = std::from_chars(name.data() + 4, name.data() + name.size(), number);
    // In "card0-DP-1" the number ends at the dash and not at the end of the name, so the connector
    // is skipped.
    if (err != std::errc() || ptr != name.data() + name.size()) continue;
    cards[number] = it->path();
  }
  std::vector<std::string> out;
  for (const auto& [number, card] : cards) {
    const fs::path device = card / "device";
    const std::string vendor = pci_id(device / "vendor");
    const std::string model = pci_id(device / "device");
    std::string name;
    if (!vendor.empty() && !model.empty()) {
      // A vendor without a device name is not enough; the name then falls to the driver, and after
      // that to the raw ids.
      if (auto names = pci_names(pci_id_lists, vendor, model); names && !names->device.empty())
        name = names->vendor + " " + names->device;
    }
    if (name.empty()) name = driver_of(device);
    if (name.empty() && !vendor.empty() && !model.empty()) name = fmt::format("PCI {}:{}", vendor, model);
    if (name.empty()) continue;
    std::uint64_t vram = 0;
    const std::string vram_text = first_line(device / "mem_info_vram_total");
    auto [ptr, err] = std::from_chars(vram_text.data(), vram_text.data() + vram_text.size(), vram);
    // Text that is empty, not wholly a number, or zero leaves the card listed without its memory.
    if (err == std::errc() && ptr == vram_text.data() + vram_text.size() && vram > 0)
      out.push_back(fmt::format("{} ({})", name, memory_text(vram)));
    else
      out.push_back(name);
  }
  return out;
}

std::vector<std::string> graphics() {
  return graphics_in("/sys/class/drm", {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
}

}  // namespace offline_setup
