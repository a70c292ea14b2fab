/*
 * Checks the listing parsers on fixed text, the machine probes on both made-up and live input, and
 * the assembled status through a fake ffmpeg. Probes of the running system are held to loose
 * bounds such as "at least one processor", parsers to exact results. Files are built in temporary
 * folders, and ffmpeg is replaced by a shell script or by a path that does not exist. The
 * readiness test sets the FAIL environment variable for the whole process and clears it again.
 */
#include "offline_setup/status.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "job_model/models.hpp"
#include "offline_setup/system_facts.hpp"
#include "testing/temp_dir.hpp"

namespace offline_setup {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;
using Names = std::vector<std::string>;

// Near misses surround the two real entries: the legend line has "=" as its second word, "V...."
// and "V......" miss the six-byte width by one, and the last line has a column but no name. The
// libx264 line ends in \r\n, to show that a carriage return does not disturb the split.
constexpr const char* kEncoders =
    "Encoders:\n"
    " V..... = Video\n"
    " A..... = Audio\n"
    " .F.... = Frame-level multithreading\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC (codec h264)\r\n"
    " A....D aac                  AAC (Advanced Audio Coding)\n"
    " V..... h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n"
    " V.... short                 five bytes\n"
    " V...... long                seven bytes\n"
    " V....D\n";

TEST(Listings, VideoEncodersKeepEntriesOfTheVideoColumnOnly) {
  EXPECT_EQ(video_encoders(kEncoders), (Names{"libx264", "h264_vaapi"}));
  EXPECT_EQ(video_encoders(""), Names{});
}

TEST(Listings, AccelerationsDropTheHeadingAndBlankLines) {
  struct Case {
    const char* listing;
    Names names;
  } cases[] = {
      {"Hardware acceleration methods:\nvaapi\n\n", {"vaapi"}},
      {"Hardware acceleration methods:\r\n  vdpau \r\ncuda\n", {"vdpau", "cuda"}},
      {"Hardware acceleration methods:\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(accelerations(c.listing), c.names) << c.listing;
}

TEST(SystemFacts, ProcessorsFromCpuinfo) {
  // The second processor names another model, so the brand shows that the first name wins while
  // the count still reaches 2.
  auto p = parse_cpuinfo(
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n\n"
      "processor\t: 1\nmodel name\t: Other\n");
  EXPECT_EQ(p.count, 2u);
  EXPECT_EQ(p.brand, "Intel(R) Xeon(R) CPU @ 2.20GHz");
  auto bare = parse_cpuinfo("processor\t: 0\nBogoMIPS\t: 50.00\n");
  EXPECT_EQ(bare.count, 1u);
  EXPECT_EQ(bare.brand, "");

  EXPECT_GE(processors().count, 1u);
  EXPECT_GT(memory_bytes(), 0u);
}

TEST(SystemFacts, TheVolumeWithTheLongestLeadingMountPoint) {
  auto mounts = parse_mounts(
      "/dev/root / ext4 rw 0 0\n"
      "/dev/sdb1 /Volumes/Media ext4 rw 0 0\n"
      "/dev/sdc1 /Volumes/Data ext4 rw 0 0\n"
      "/dev/sdd1 /Volumes/My\\040Disk ext4 rw 0 0\n"
      "tmpfs /Volumes/Media tmpfs rw 0 0\n");
  // Both lines for /Volumes/Media stay in the list, since volume_for answers with an index into it
  // and prefers the later one.
  ASSERT_EQ(mounts.size(), 5u);
  EXPECT_EQ(mounts[3].point, fs::path("/Volumes/My Disk"));
  struct Case {
    fs::path path;
    std::optional<std::size_t> volume;
  } cases[] = {
      {"/Volumes/Media/models", 4},      // three components beat one; the last of equals wins
      {"/Volumes/Data2/models", 0},      // a mount point leads only by whole components
      {"/Volumes/Data/", 2},
      {"/Volumes/My Disk/tolvo/models", 3},
      {"/home/u/models", 0},
      {"models", std::nullopt},          // a relative path matches no mount point
  };
  for (const auto& c : cases) EXPECT_EQ(volume_for(c.path, mounts), c.volume) << c.path;

  TempDir dir;
  EXPECT_TRUE(free_disk_bytes(dir.path()).has_value());
  // A relative path matches no mount point, so the probe answers none before it asks the file
  // system for space.
  EXPECT_FALSE(free_disk_bytes("relative/models").has_value());
}

TEST(SystemFacts, GraphicsFromTheDrmFolder) {
  TempDir dir;
  const fs::path drm = dir / "drm";
  write_text(drm / "card0/device/vendor", "0x1002\n");
  write_text(drm / "card0/device/device", "0x73bf\n");
  // 17163091968 bytes is 16 MiB short of 16 GiB, and memory_text rounds it to "16 GB".
  write_text(drm / "card0/device/mem_info_vram_total", "17163091968\n");
  write_text(drm / "card0/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n");
  // A connector, and below it a render node: neither name is "card" followed by digits alone, so
  // both are skipped.
  write_text(drm / "card0-DP-1/status", "connected\n");
  write_text(drm / "renderD128/dev", "226:128\n");
  write_text(drm / "card1/device/uevent", "DRIVER=virtio_gpu\n");
  // card10 has a vendor the list knows and a device it does not, so the result is the bare id pair
  // and not the vendor's name alone. It also has to come after card2, which an order by text would
  // reverse.
  write_text(drm / "card10/device/vendor", "0x10de\n");
  write_text(drm / "card10/device/device", "0x9999\n");
  write_text(drm / "card2/device/vendor", "0x8086\n");
  write_text(drm / "card2/device/device", "0x46a6\n");
  write_text(drm / "card3/status", "nothing to name it by\n");
  const fs::path ids = dir / "pci.ids";
  write_text(ids,
             "# comment\n"
             "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
             "\t73a5  Navi 21\n"
             "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
             "\t\t1002 0e3a  Radeon RX 6900 XT\n"
             "10de  NVIDIA Corporation\n"
             "\t73bf  not an AMD card\n");
  // The absent first list is passed over and the second one answers. card3 has neither ids nor a
  // driver, so it gets no entry.
  EXPECT_EQ(graphics_in(drm, {dir / "absent.ids", ids}),
            (Names{"Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] (16 GB)",
                   "virtio_gpu", "PCI 8086:46a6", "PCI 10de:9999"}));
  EXPECT_EQ(graphics_in(dir / "absent", {ids}), Names{});
}

// A stand-in for ffmpeg that answers both listings, or fails when told to.
constexpr const char* kFakeFfmpeg = R"(#!/bin/sh
[ "$1" = "-hide_banner" ] || exit 3
[ -n "$FAIL" ] && { echo " V....D libx264 x"; exit 1; }
case "$2" in
  -encoders) printf 'Encoders:\n V..... = Video\n ------\n V....D libx264 H.264\n A....D aac AAC\n V....D libvpx-vp9 VP9\n' ;;
  -hwaccels) printf 'Hardware acceleration methods:\nvaapi\ndrm\n\n' ;;
  *) exit 2 ;;
esac
)";

TEST(SetupStatus, AnswersTheMachineAndWhetherTheModelsAreReady) {
  TempDir dir;
  const fs::path ffmpeg = dir / "ffmpeg";
  write_text(ffmpeg, kFakeFfmpeg);
  fs::permissions(ffmpeg, fs::perms::owner_all);
  engine::EnginePaths paths;
  paths.ffmpeg = ffmpeg;
  paths.models_dir = dir / "models";
  fs::create_directories(paths.models_dir);
  const std::string digest = models::sha256_hex("weights");
  const std::array<ModelFile, 2> table{ModelFile{"a.bin", "", digest}, ModelFile{"b.onnx", "", digest}};

  ::unsetenv("FAIL");
  auto status = setup_status(paths, table);
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.models, (Names{"a.bin", "b.onnx"}));
  EXPECT_EQ(status.encoders, (Names{"libx264", "libvpx-vp9"}));
  EXPECT_EQ(status.acceleration, (Names{"vaapi", "drm"}));
  EXPECT_GE(status.logical_cpus, 1u);
  EXPECT_GT(status.memory_bytes, 0u);
  EXPECT_TRUE(status.free_disk_bytes.has_value());
  EXPECT_EQ(status.platform, "linux");
  EXPECT_FALSE(status.architecture.empty());

  write_text(paths.models_dir / "a.bin", "weights");
  write_text(paths.models_dir / "b.onnx", "weights");
  // Writing files whose digests match the table is what turns ready to true; paths and table stay
  // the same.
  EXPECT_TRUE(setup_status(paths, table).ready);

  // An ffmpeg that fails gives empty lists even when it printed a listing;
  // one that is missing too.
  ::setenv("FAIL", "1", 1);
  // The script prints an encoder line before it exits with 1, so an empty list proves that the
  // exit status counts and not just the text.
  status = setup_status(paths, table);
  ::unsetenv("FAIL");
  EXPECT_EQ(status.encoders, Names{});
  EXPECT_EQ(status.acceleration, Names{});
  paths.ffmpeg = dir / "no-ffmpeg";
  EXPECT_EQ(setup_status(paths, table).encoders, Names{});
}

TEST(SetupStatus, TheCommandWritesEveryKeyInOrder) {
  TempDir dir;
  engine::EnginePaths paths;
  paths.ffmpeg = dir / "no-ffmpeg";
  paths.models_dir = dir.path();
  auto answer = offline_setup_status(paths);
  ASSERT_TRUE(answer) << answer.error();
  Names keys;
  // The key order comes from the json::Fields list in status.hpp, so a reordering there shows up
  // here.
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (Names{"ready", "models", "logical_cpus", "cpu", "free_disk_bytes", "encoders", "acceleration",
                         "graphics", "memory_bytes", "platform", "architecture"}));
  EXPECT_EQ(answer->at("ready"), false);
  EXPECT_EQ(answer->at("models"),
            json::Value::parse(R"(["ggml-large-v3.bin","face-detector.onnx","subject-detector.onnx","word-aligner.onnx"])"));
  // No ffmpeg can start here, and the key is still present, as an empty array and not null.
  EXPECT_EQ(answer->at("encoders"), json::Value::array());
}

}  // namespace
}  // namespace offline_setup
