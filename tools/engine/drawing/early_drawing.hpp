#pragma once
// Clips drawn while recognition still runs, from the moments chosen among the
// words heard so far, on the cores the recognisers leave. The rendering
// stage takes a file drawn early when its own document draws the same
// picture and sound (the same render digest), and draws the rest itself.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clip/clip.hpp"
#include "json/value.hpp"
#include "common/tools.hpp"

namespace tolvo {

class EarlyDrawing {
 public:
  // One clip worth drawing: its document, with its render digest, and the file to draw.
  struct Job {
    ClipDocument document;
    std::filesystem::path file;
  };
  // The clips worth drawing for what has been heard, best first, and how many
  // may be drawn at once. A drawing begun that a later plan leaves out is
  // stopped; one it keeps goes on.
  struct Plan {
    std::vector<Job> jobs;
    unsigned at_once = 0;
  };
  using Planner = std::function<Plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left)>;
  using Drawer = std::function<std::expected<void, std::string>(const Job& job, ToolStop& stop,
                                                                const std::function<void(double)>& progress)>;

  // Plans only once `ready` says what the documents read is in place.
  EarlyDrawing(Planner plan, Drawer draw, std::function<bool()> ready);
  EarlyDrawing(const EarlyDrawing&) = delete;
  EarlyDrawing& operator=(const EarlyDrawing&) = delete;
  ~EarlyDrawing();  // stops every drawing and waits for it

  // What recognition has heard so far (as TranscribeOptions::heard_so_far tells it).
  // Once everything is heard (`left` 0) nothing more starts, and the drawings
  // begun go on for the rendering stage to take or stop.
  void heard(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left);
  // The share drawn so far for `digest`, 1 once drawn; none when no drawing
  // of it was started, or it failed or was stopped.
  std::optional<double> drawn_share(const std::string& digest);
  // The drawings going on, those stopped not counted.
  unsigned running();
  // No drawing starts after this; those of other digests are stopped.
  void keep_only(const std::set<std::string>& digests);
  // The file drawn for `digest` once its drawing has ended, telling
  // `progress` its share drawn meanwhile; none when it was not drawn or failed.
  std::optional<std::filesystem::path> take(const std::string& digest, const std::function<void(double)>& progress);

 private:
  struct Heard {
    json::Value transcript;
    std::vector<Span> heard;
    std::size_t left = 0;
  };
  struct Drawing {
    Job job;
    std::string digest;
    ToolStop stop;
    std::atomic<double> share{0};
    bool ended = false, drawn = false;
    std::thread thread;
  };

  void planning();
  void start_more();  // with mutex_ held
  // The last drawing started for `digest`, if any; with mutex_ held.
  Drawing* latest(const std::string& digest) const;

  Planner plan_;
  Drawer draw_;
  std::function<bool()> ready_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Heard> latest_;  // not planned yet
  std::vector<Job> waiting_;     // planned, not started
  unsigned at_once_ = 0;
  std::vector<std::unique_ptr<Drawing>> drawings_;
  bool closed_ = false;
  bool heard_all_ = false;  // nothing more is planned or started
  std::thread planner_;
};

}  // namespace tolvo
