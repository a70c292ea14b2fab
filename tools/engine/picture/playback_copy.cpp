#include "picture/playback_copy.hpp"
#include "common/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;

// At a third of the size or less the decoder's loop filter shows little and
// costs a fifth of the decoding; averaging areas is the cheapest scaler that
// keeps faces findable in the copy.
constexpr const char* kScale = "scale=-2:'min(ih,360)':flags=area";

std::string piece_name(std::size_t index) { return fmt::format("piece-{:05}.mp4", index); }

// One piece: its frames keep their times from the recording's start and are
// cut at its ends, so that the pieces join frame for frame; a keyframe every
// second.
std::vector<std::string> piece_arguments(const CopyRequest& r, const CopyPiece& piece, bool last,
                                         const fs::path& out, const std::optional<CopyPictures>& pictures) {
  // The last piece runs to the last frame, which may lie past the duration probed.
  const std::uint64_t length = piece.to_ms - piece.from_ms;
  std::string graph = fmt::format("[0:v:0]trim=start={}{},{}", seconds(piece.from_ms),
                                  last ? "" : ":end=" + seconds(piece.to_ms), kScale);
  graph += pictures ? fmt::format(",split=2[copy][seen];[seen]{}[pictures]", pictures->filter(piece.from_ms))
                    : "[copy]";
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-copyts", "-start_at_zero",
                                   "-skip_loop_filter", "all", "-threads", "1", "-ss", seconds(piece.from_ms), "-t",
                                   seconds(length + (last ? 60000 : 1000)), "-i", tool_input(r.source),
                                   "-filter_complex_threads", "1",
                                   "-filter_complex", graph, "-map", "[copy]", "-an",
                                   "-c:v", "libx264", "-preset", "ultrafast", "-crf", "30", "-pix_fmt", "yuv420p",
                                   "-force_key_frames", "expr:gte(t,n_forced*1)", "-fps_mode", "passthrough",
                                   "-threads", "1", "-f", "mp4", out.string()};
  if (pictures) args.insert(args.end(), {"-map", "[pictures]", "-c:v", "rawvideo", "-f", "rawvideo", "-"});
  return args;
}

std::vector<std::string> sound_arguments(const CopyRequest& r, const fs::path& out) {
  // Its times from the recording's start, as the pieces', so that the two keep in step.
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-copyts", "-start_at_zero",
                                   "-i", tool_input(r.source), "-map", "0:a:0", "-vn"};
  if (r.copy_audio)
    args.insert(args.end(), {"-c:a", "copy"});
  else
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  args.insert(args.end(), {"-f", "mp4", out.string()});
  return args;
}

// The pieces joined as they are, each placed at its own start, with the sound beside them.
std::expected<void, std::string> join_pieces(const Environment& env, const CopyRequest& r, const fs::path& dir,
                                             const std::vector<CopyPiece>& pieces, const fs::path& sound,
                                             const fs::path& partial) {
  std::string list;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    list += fmt::format("file '{}'\ninpoint {}\n", piece_name(i), seconds(pieces[i].from_ms));
    if (i + 1 < pieces.size()) list += fmt::format("duration {}\n", seconds(pieces[i].to_ms - pieces[i].from_ms));
  }
  const fs::path list_file = dir / "pieces.txt";
  if (auto written = util::write_atomically(list_file, list); !written)
    return std::unexpected(fmt::format("could not write {}: {}", list_file.string(), written.error().message()));
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-copyts",
                                   "-f", "concat", "-i", tool_input(list_file)};
  if (r.has_audio) args.insert(args.end(), {"-i", tool_input(sound)});
  args.insert(args.end(), {"-map", "0:v"});
  if (r.has_audio) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), {"-c", "copy", "-movflags", "+faststart", "-f", "mp4", partial.string()});
  auto joined = run_tool(env.ffmpeg, args);
  if (!joined) return std::unexpected(joined.error());
  return {};
}

}  // namespace

std::vector<CopyPiece> copy_pieces(std::uint64_t duration_ms, std::uint64_t longest_ms) {
  const std::uint64_t length = std::max<std::uint64_t>(1000, longest_ms / 1000 * 1000);
  std::vector<CopyPiece> out;
  for (std::uint64_t from = 0; from < std::max<std::uint64_t>(duration_ms, 1); from += length)
    out.push_back({from, std::min(from + length, std::max<std::uint64_t>(duration_ms, 1))});
  return out;
}

std::expected<void, std::string> make_copy_in_pieces(const Environment& env, const CopyRequest& request,
                                                     const std::vector<CopyPiece>& pieces,
                                                     const std::optional<CopyPictures>& pictures, unsigned workers,
                                                     const std::function<unsigned()>& width,
                                                     const std::atomic<bool>& stopping,
                                                     const std::function<void(double)>& progress) {
  const fs::path proxy = request.work_dir / "proxy.mp4";
  std::error_code ec;
  if (fs::is_regular_file(proxy, ec)) return {};
  const fs::path dir = request.work_dir / "copy-pieces";
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("could not make {}: {}", dir.string(), ec.message()));
  const fs::path sound = dir / "sound.m4a";

  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0, running = 0, halves = 0;  // a job is half done once its ffmpeg has ended
  std::optional<std::string> failure;
  // The sound first (it is quick), then the pieces in order.
  const std::size_t jobs = pieces.size() + (request.has_audio ? 1 : 0);
  // Called with `lock` held.
  auto step = [&] {
    ++halves;
    if (progress) progress(static_cast<double>(halves) / static_cast<double>(2 * (jobs + 1)));
  };
  auto half_done = [&] {
    std::lock_guard held(lock);
    step();
  };
  auto run_job = [&](std::size_t job, std::size_t worker) -> std::expected<void, std::string> {
    if (request.has_audio && job == 0) {
      auto made = run_tool(env.ffmpeg, sound_arguments(request, sound));
      if (!made) return std::unexpected(made.error());
      half_done();
      return {};
    }
    const std::size_t index = job - (request.has_audio ? 1 : 0);
    const bool last = index + 1 == pieces.size();
    const auto arguments = piece_arguments(request, pieces[index], last, dir / piece_name(index), pictures);
    if (!pictures || !pictures->seen) {
      auto made = run_tool(env.ffmpeg, arguments);
      if (!made) return std::unexpected(made.error());
      half_done();
      return {};
    }
    // The pictures are looked at as they come, beside their decoding.
    PictureStream stream(pictures->room ? pictures->room(index) : 0);
    std::thread looking([&] { pictures->seen(index, stream, worker); });
    auto made = run_tool(env.ffmpeg, arguments, [&](std::string_view bytes) { stream.put(bytes); });
    stream.end();
    if (made) half_done();
    looking.join();
    if (!made) return std::unexpected(made.error());
    return {};
  };

  auto allowed = [&] { return std::max(1u, width ? width() : workers); };
  auto work = [&](std::size_t worker) {
    std::unique_lock held(lock);
    for (;;) {
      // The width changes from outside: it is asked again now and then as well.
      changed.wait_for(held, std::chrono::milliseconds(200),
                       [&] { return failure || stopping || next >= jobs || running < allowed(); });
      if (failure || stopping || next >= jobs) return;
      if (running >= allowed()) continue;
      const std::size_t job = next++;
      ++running;
      held.unlock();
      auto result = run_job(job, worker);
      held.lock();
      --running;
      if (!result) {
        if (!failure) failure = result.error();
      } else {
        step();
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < std::max(1u, workers); ++w) threads.emplace_back(work, w);
  work(0);
  for (auto& t : threads) t.join();

  auto give_up = [&](std::string why) -> std::expected<void, std::string> {
    fs::remove_all(dir, ec);
    return std::unexpected(std::move(why));
  };
  if (stopping) return give_up("the playback copy was stopped");
  if (failure) return give_up(*failure);
  fs::path partial = proxy;
  partial += ".partial.mp4";
  if (auto joined = join_pieces(env, request, dir, pieces, sound, partial); !joined) {
    fs::remove(partial, ec);
    return give_up(joined.error());
  }
  fs::rename(partial, proxy, ec);
  if (ec) {
    const std::string why = fmt::format("could not move {} into place: {}", proxy.string(), ec.message());
    fs::remove(partial, ec);
    return give_up(why);
  }
  fs::remove_all(dir, ec);
  if (progress) progress(1);
  return {};
}

}  // namespace tolvo
