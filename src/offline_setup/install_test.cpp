/*
 * Runs the model installation against a loopback HTTP server whose way of answering can be
 * switched per file, then checks the files left on disk, the progress events, the error text and
 * the Range headers sent. The Install fixture builds a table that points at this server, Resume
 * runs it once per state a partial file can be in, and the InstallShipped tests use the default
 * table instead. A download collects in a partial file beside the target, and a failure either
 * keeps that file for the next attempt or deletes it, so tests look at both paths. The server
 * answers on its own threads and shares its maps with the test thread under one mutex.
 */
#include "offline_setup/install.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "events/names.hpp"
#include "job_model/models.hpp"
#include "offline_settings/settings.hpp"
#include "offline_setup/http.hpp"
#include "platform/tools.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace offline_setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// When the executable's folder is unknown, the fallback is relative, so it works only from a
// working directory that contains build/bin.
fs::path shipped_models() { return platform::executable_dir().value_or("build/bin") / "tolvo-models"; }

// The file must exist, because the result of the read is dereferenced unchecked. Constants further
// down call this during static initialisation, before a test has started.
std::string stand_in(std::string_view name) { return *util::read_file(shipped_models() / name); }

// An absent or unreadable file reads as empty text, so a comparison simply fails with a message.
// Absent and empty look alike here, which is why tests ask fs::exists when the difference matters.
std::string file_text(const fs::path& p) {
  auto text = util::read_file(p);
  return text ? *text : std::string();
}

// How the test server answers a model's requests.
enum class Mode {
  ranges,        // 206 with its Content-Range for "bytes=N-", 416 from the end on
  ignore_range,  // always 200 with the whole file
  wrong_range,   // a range is answered 206 "bytes 0-..." with the whole file
  no_length,     // like `ranges`, but chunked: no Content-Length
  trickle,       // chunked, 1 KiB at a time with a pause between
  stall,         // sends the first 1000 bytes, then nothing until released
  hold,          // waits until released, then like `ranges`
  missing,       // 404
};

// Model files over loopback HTTP, with a record of the Range header of every
// request. cpp-httplib would apply ranges itself; the test server answers
// them the way each mode needs.
class ModelServer {
 public:
  ModelServer() {
    // This handler runs before routing, so a request that ends in 404 is recorded too. Clearing
    // the parsed ranges leaves the header itself in place, and answer() still reads it from there.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      const_cast<httplib::Request&>(req).ranges.clear();
      // The key is the path without its leading slash: "/a.bin" is filed under "a.bin", the name
      // serve() uses. A request without Range is stored as nullopt, so the list length is still
      // the number of requests.
      std::lock_guard lock(mutex_);
      asked_[req.path.substr(1)].push_back(req.has_header("Range") ? std::optional(req.get_header_value("Range"))
                                                                   : std::nullopt);
      changed_.notify_all();
      // Unhandled passes the request on to the route below; another value would end it here
      // without a body.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get(R"(/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    // Binding before the thread starts means port_ is final when the constructor returns, so url()
    // needs no lock.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The constructor waits until the server is running, since a stop() that came before the
    // listen loop had begun would have no effect and the destructor's join would then hang.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The order matters: release() wakes handlers blocked in wait_released, which would otherwise
  // delay the shutdown by up to their 10 s limit, and the thread can be joined only after stop()
  // has ended its loop.
  ~ModelServer() {
    release();
    server_.stop();
    thread_.join();
  }

  // Serving a name again replaces both its bytes and its mode. A request already being answered
  // works on its own copy and is not affected.
  void serve(std::string name, std::string bytes, Mode mode = Mode::ranges) {
    std::lock_guard lock(mutex_);
    files_[std::move(name)] = {std::move(bytes), mode};
  }
  // The name must have been served before; otherwise the lookup creates an entry with no bytes.
  void set_mode(const std::string& name, Mode mode) {
    std::lock_guard lock(mutex_);
    files_[name].mode = mode;
  }
  std::string url(std::string_view name) const { return fmt::format("http://127.0.0.1:{}/{}", port_, name); }

  // Returns a copy, so the caller can compare it without the lock while further requests arrive.
  // Asking for a name never requested adds an empty list, which leaves the sum in requests()
  // unchanged.
  std::vector<std::optional<std::string>> asked(const std::string& name) {
    std::lock_guard lock(mutex_);
    return asked_[name];
  }
  std::size_t requests() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, list] : asked_) n += list.size();
    return n;
  }
  // Returns at once if the name was requested earlier, because the record is never cleared. There
  // is no time limit, so the caller must have started something that will send the request.
  void wait_for_request(const std::string& name) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !asked_[name].empty(); });
  }
  // Release is permanent: requests that reach a hold or a stall afterwards no longer wait.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  struct File {
    std::string bytes;
    Mode mode = Mode::ranges;
  };

  // The limit keeps a server thread from blocking forever when a test ends early. The callers
  // ignore the result and carry on the same way after a release or a timeout.
  bool wait_released(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return released_; });
  }

  // The entry is copied under the lock and the answer is built without it. Waiting for release()
  // with mutex_ still held by this function would block release() itself, as well as the recording
  // of other requests.
  void answer(const httplib::Request& req, httplib::Response& res) {
    File file;
    {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.matches[1].str());
      if (it == files_.end() || it->second.mode == Mode::missing) {
        res.status = 404;
        return;
      }
      file = it->second;
    }
    // A held request then takes the default branch of the switch and is answered like `ranges`.
    if (file.mode == Mode::hold) wait_released(10s);
    std::optional<std::size_t> from;
    // For "bytes=1000-", substr(6) is "1000-" and stoull stops at the dash, giving 1000. Only the
    // open-ended form is understood; an end position would be ignored.
    if (auto range = req.get_header_value("Range"); range.starts_with("bytes="))
      from = std::stoull(range.substr(6));
    const std::string& all = file.bytes;
    const std::string type = "application/octet-stream";
    switch (file.mode) {
      case Mode::ignore_range:
        res.status = 200;
        res.set_content(all, type);
        return;
      case Mode::wrong_range:
        res.status = from ? 206 : 200;
        if (from) res.set_header("Content-Range", fmt::format("bytes 0-{}/{}", all.size() - 1, all.size()));
        res.set_content(all, type);
        return;
      case Mode::trickle:
        // The provider runs after answer() has returned, so it captures the bytes by value. It is
        // called repeatedly with the number of bytes already sent as offset, and done() ends the
        // chunked body.
        res.set_chunked_content_provider(type, [all](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= all.size()) {
            sink.done();
            return true;
          }
          // One pause per 1024 bytes: a 256 KiB file goes out in 256 pieces and takes at least 256
          // ms.
          std::this_thread::sleep_for(1ms);
          sink.write(all.data() + offset, std::min<std::size_t>(1024, all.size() - offset));
          return true;
        });
        return;
      case Mode::stall:
        // The full size is announced as the Content-Length but only 1000 bytes follow, so the
        // client knows more is due and keeps waiting. The file must hold at least 1000 bytes.
        res.set_content_provider(all.size(), type, [this, all](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < 1000) return sink.write(all.data(), 1000);
          wait_released(10s);
          // Returning false breaks the transfer off, so even after a release the body is never
          // completed.
          return false;
        });
        return;
      default:
        break;
    }
    std::size_t start = from.value_or(0);
    // An offset equal to the size is already past the last byte. This check also keeps substr
    // below from throwing on an offset beyond the end.
    if (from && start >= all.size()) {
      res.status = 416;
      return;
    }
    res.status = from ? 206 : 200;
    // The end position is inclusive: for 5000 bytes and "bytes=1000-" the header reads "bytes
    // 1000-4999/5000" and the body has 4000 bytes.
    if (from) res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", start, all.size() - 1, all.size()));
    std::string body = all.substr(start);
    if (file.mode == Mode::no_length) {
      res.set_chunked_content_provider(type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min<std::size_t>(512, body.size() - offset));
      });
    } else {
      res.set_content(body, type);
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards files_, asked_ and released_; changed_ signals both a new request and the release.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::map<std::string, std::vector<std::optional<std::string>>> asked_;
  bool released_ = false;
};

// One download event as the tests compare it; a null total in the payload becomes an absent one.
struct Progress {
  std::uint64_t bytes;
  std::optional<std::uint64_t> total;
};

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TOLVO_ENGINE_SCENARIO");
    paths.ffmpeg = "ffmpeg";
    paths.ffprobe = "ffprobe";
    paths.models_dir = dir / "models";
    paths.work_dir = dir / "jobs";
    paths.sources_dir = dir / "sources";
    paths.presets_dir = dir / "presets";
    fs::create_directories(paths.models_dir);
    // The stand-in engine's own model files, served under their names.
    for (std::size_t i = 0; i < MODELS.size(); ++i) {
      // ModelFile holds only views, so the address text has to live in `urls` for as long as
      // `table` is used.
      urls[i] = server.url(MODELS[i].name);
      table[i] = ModelFile{MODELS[i].name, urls[i], MODELS[i].sha256};
      server.serve(std::string(MODELS[i].name), stand_in(MODELS[i].name));
    }
  }
  // The environment belongs to the whole process, so a scenario set by one test would otherwise
  // reach the tests after it.
  void TearDown() override { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }

  // The default stall limit is far longer than these transfers take, so only a test that passes a
  // short one runs into it.
  json::Answer install(std::span<const ModelFile> models, std::chrono::milliseconds stall = 60s) {
    return offline_install_models(gate, paths, sink, InstallOptions{models, stall});
  }
  json::Answer install() { return install(table); }

  fs::path target(std::string_view name) const { return paths.models_dir / name; }
  fs::path partial(std::string_view name) const { return partial_path(target(name)); }

  // Writes the right bytes straight to the target, so the installer has no reason to request this
  // model.
  void put_in_place(std::string_view name) { testing_support::write_text(target(name), stand_in(name)); }

  // Keeps the order in which the events were sent, which the checks for growing byte counts rely
  // on.
  std::vector<Progress> progress(std::string_view model) const {
    std::vector<Progress> out;
    for (const auto& e : sink.named(events::kOfflineDownload)) {
      if (e.payload.at("model") != model) continue;
      const auto& total = e.payload.at("total");
      out.push_back({e.payload.at("bytes").get<std::uint64_t>(),
                     total.is_null() ? std::nullopt : std::optional(total.get<std::uint64_t>())});
    }
    return out;
  }

  // Members are destroyed in reverse order, so the server has stopped before the folder is
  // removed.
  TempDir dir;
  ModelServer server;
  std::array<std::string, 4> urls;
  std::array<ModelFile, 4> table;
  engine::EnginePaths paths;
  work::WorkState gate;
  events::RecordingSink sink;
};

TEST_F(Install, FreshInstallDownloadsEveryModelAndRunsTheSelfCheck) {
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  for (const auto& model : MODELS) {
    const std::string name(model.name);
    EXPECT_EQ(file_text(target(name)), stand_in(name)) << name;
    EXPECT_FALSE(fs::exists(partial(name))) << name;
    EXPECT_EQ(server.asked(name), std::vector<std::optional<std::string>>{std::nullopt}) << "no Range from 0";
    // The payload's keys and their order are part of the event.
    auto events = progress(name);
    ASSERT_FALSE(events.empty()) << name;
    const auto size = stand_in(name).size();
    std::string last;
    // The loop keeps the last event of this model and compares its text exactly, which pins the
    // key order as well as the values. Doubled braces are fmt escapes: a size of 5 gives
    // {"bytes":5,"model":"...","total":5}.
    for (const auto& e : sink.named(events::kOfflineDownload))
      if (e.payload.at("model") == name) last = json::compact(e.payload);
    EXPECT_EQ(last, fmt::format(R"({{"bytes":{},"model":"{}","total":{}}})", size, name, size));
  }
  EXPECT_TRUE(require_paths(paths.models_dir, table));
  EXPECT_EQ(gate.counts().busy, 0u) << "the work guard is given back";

  // Everything in place: no request, no event, only the self-check.
  sink.clear();
  const auto before = server.requests();
  answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(server.requests(), before);
  EXPECT_TRUE(sink.events().empty());

  // The self-check runs at the end and its refusal is the answer.
  ::setenv("TOLVO_ENGINE_SCENARIO", "fail", 1);
  answer = install();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("the engine refused: ")) << answer.error();
}

// One model (the second) in every resume situation; the others are in place.
struct ResumeCase {
  const char* what;
  Mode mode;
  std::optional<std::string> partial;  // left by an earlier attempt
  std::optional<std::string> target;   // already in the models folder
  std::optional<std::string> asked;    // the Range header sent; none when absent
  std::optional<std::string> failure;  // the answer's text; none for null
  std::optional<std::uint64_t> total;  // of every event; none when events carry null
  // After resuming at 1000 the first event must exceed 1000, which shows that events count from
  // the start of the file and not from the start of the transfer.
  std::uint64_t first_at_least;        // bytes of the first event exceed this
  bool evented;                        // whether events came for the model
  bool partial_kept;                   // the partial file stays as it was
};

class Resume : public Install, public ::testing::WithParamInterface<ResumeCase> {};

// The second model is used so that one model comes before it and two come after it in table order.
TEST_P(Resume, FollowsTheServersAnswer) {
  const auto& c = GetParam();
  const std::string name(MODELS[1].name);
  const std::string model = stand_in(name);
  const auto size = model.size();
  put_in_place(MODELS[0].name);
  put_in_place(MODELS[2].name);
  put_in_place(MODELS[3].name);
  server.set_mode(name, c.mode);
  if (c.partial) testing_support::write_text(partial(name), *c.partial);
  if (c.target) testing_support::write_text(target(name), *c.target);

  auto answer = install();
  if (c.failure) {
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), *c.failure) << c.what;
    // A failed case may leave the target absent or holding other bytes, but never holding the
    // finished model.
    EXPECT_FALSE(fs::exists(target(name)) && file_text(target(name)) == model) << c.what;
  } else {
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    EXPECT_EQ(file_text(target(name)), model) << c.what;
  }
  EXPECT_EQ(file_text(target(MODELS[0].name)), stand_in(MODELS[0].name)) << "models before stay installed";
  // A case with partial_kept must also set `partial`, because its text is dereferenced here.
  if (c.partial_kept)
    EXPECT_TRUE(file_text(partial(name)) == *c.partial) << c.what;
  else
    EXPECT_FALSE(fs::exists(partial(name))) << c.what;
  // The expected list has one entry, so this also shows that a single call never asks twice, not
  // even after a 416 or a bad digest.
  EXPECT_EQ(server.asked(name), std::vector<std::optional<std::string>>{c.asked}) << c.what;

  auto events = progress(name);
  ASSERT_EQ(!events.empty(), c.evented) << c.what;
  std::uint64_t last = 0;
  // Starting from 0, byte counts must strictly grow, so neither an empty first event nor a
  // repeated one passes.
  for (const auto& e : events) {
    EXPECT_EQ(e.total, c.total) << c.what;
    EXPECT_GT(e.bytes, last) << c.what;
    last = e.bytes;
  }
  if (!events.empty()) {
    EXPECT_GT(events.front().bytes, c.first_at_least) << c.what;
    // This holds for the failing digest case too: its bytes all arrive and are reported before the
    // digest is compared.
    EXPECT_EQ(events.back().bytes, size) << c.what;
  }
}

// Changes one bit and keeps the length, so only the digest can tell the result from the original.
std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

// Must be the file of MODELS[1], since Resume compares against that model. The two constants below
// are computed from this one and have to stay after it.
const std::string kFace = stand_in("face-detector.onnx");
const std::uint64_t kFaceSize = kFace.size();
// The "bytes=1000-" in the cases comes from this length, so the model must be longer than 1000
// bytes.
const std::string kHead = kFace.substr(0, 1000);

// The values follow the field order of ResumeCase. In the partial field "" means an empty file
// exists, while {} means there is no file. The total is the size of the whole model even when only
// the bytes after 1000 are sent; where the server sends everything again, the first event need
// only exceed 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    ::testing::Values(
        ResumeCase{"a partial file resumes with 206 and its range", Mode::ranges, kHead, {}, "bytes=1000-", {},
                   kFaceSize, 1000, true, false},
        ResumeCase{"an empty partial file asks without Range and is rewritten", Mode::ranges, "", {}, {}, {},
                   kFaceSize, 0, true, false},
        ResumeCase{"a server ignoring the range sends all: the partial file starts over", Mode::ignore_range, kHead,
                   {}, "bytes=1000-", {}, kFaceSize, 0, true, false},
        ResumeCase{"a Content-Range not starting at the offset is refused", Mode::wrong_range, kHead, {},
                   "bytes=1000-", std::string(kInvalidRange), {}, 0, false, true},
        ResumeCase{"a complete partial file is finished by 416 without a byte", Mode::ranges, kFace, {},
                   fmt::format("bytes={}-", kFace.size()), {}, {}, 0, false, false},
        ResumeCase{"a damaged full-length partial file answered 416 is deleted", Mode::ranges,
                   flipped(kFace, 10), {}, fmt::format("bytes={}-", kFace.size()), std::string(kMustRestart), {}, 0,
                   false, false},
        ResumeCase{"a partial file longer than the model answered 416 is deleted", Mode::ranges, kFace + "xx", {},
                   fmt::format("bytes={}-", kFace.size() + 2), std::string(kMustRestart), {}, 0, false, false},
        ResumeCase{"a damaged short partial file completes, fails its digest and is deleted", Mode::ranges,
                   flipped(kHead, 10), {}, "bytes=1000-", std::string(kChecksumFailed), kFaceSize, 1000, true,
                   false},
        ResumeCase{"without Content-Length every event carries a null total", Mode::no_length, {}, {}, {}, {}, {}, 0,
                   true, false},
        ResumeCase{"a damaged target is downloaded again", Mode::ranges, {}, flipped(kFace, 0), {}, {}, kFaceSize, 0,
                   true, false},
        ResumeCase{"an error status fails with the client's text", Mode::missing, kHead, {}, "bytes=1000-",
                   "The requested URL returned error: 404", {}, 0, false, true}));

TEST_F(Install, ServedBytesWithTheWrongDigestAreDeleted) {
  // Only the served bytes change; the table still carries the real digest, so the download
  // completes and then fails its check.
  server.serve(std::string(MODELS[2].name), "not the model at all");
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kChecksumFailed);
  EXPECT_TRUE(fs::exists(target(MODELS[1].name))) << "the models before it stay";
  EXPECT_FALSE(fs::exists(partial(MODELS[2].name)));
  EXPECT_FALSE(fs::exists(target(MODELS[2].name)));
  EXPECT_TRUE(server.asked(std::string(MODELS[3].name)).empty()) << "later models are not attempted";
}

TEST_F(Install, TransportFailuresAnswerTheClientsTextAndKeepThePartialFile) {
  // The first address is well formed but normally has no listener on port 1, the second cannot be
  // parsed. Both fail before a byte arrives. The wording belongs to the HTTP client, so it is only
  // required not to be empty.
  for (std::string url : {std::string("http://127.0.0.1:1/face-detector.onnx"), std::string("not a url at all")}) {
    std::array<ModelFile, 1> one{ModelFile{MODELS[1].name, url, MODELS[1].sha256}};
    testing_support::write_text(partial(MODELS[1].name), "abc");
    auto answer = install(one);
    ASSERT_FALSE(answer) << url;
    EXPECT_FALSE(answer.error().empty()) << url;
    EXPECT_EQ(file_text(partial(MODELS[1].name)), "abc") << url;
  }
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(Install, OneInstallationAtATimeAndNoneWhileAnUpdateInstalls) {
  server.set_mode(std::string(MODELS[0].name), Mode::hold);
  auto first = std::async(std::launch::async, [&] { return install(); });
  // Once the request is recorded, the first installation is certain to be under way, so the second
  // call cannot win the race. The server holds it for at most 10 s.
  server.wait_for_request(std::string(MODELS[0].name));
  EXPECT_EQ(gate.counts().busy, 1u) << "the installation counts as background work";
  EXPECT_FALSE(gate.update()) << "an update cannot start meanwhile";
  auto second = install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kAlreadyInstalling);
  server.release();
  auto answer = first.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(gate.counts().busy, 0u);

  // The result stays in a variable through the next call, during which the gate must still report
  // an update as running.
  auto update = gate.update();
  ASSERT_TRUE(update);
  answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), work::kUpdateRunning);
}

// A transfer that stops receiving is aborted instead of holding the lock and
// the work gate forever; what arrived stays for the next installation.
TEST_F(Install, AStalledTransferIsAbortedAndResumedNextTime) {
  const std::string name(MODELS[0].name);
  server.set_mode(name, Mode::stall);
  // 300 ms is well below the 10 s the server keeps silent, so it is the installer that gives up
  // first.
  auto answer = install(table, 300ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), http::kStalled);
  // The bytes that were received before the silence must have reached the file, not just a buffer
  // in memory.
  EXPECT_EQ(file_text(partial(name)), stand_in(name).substr(0, 1000));
  EXPECT_EQ(gate.counts().busy, 0u);

  // The stalled handler may still be waiting, but the new mode applies to the next request, which
  // is answered separately.
  server.set_mode(name, Mode::ranges);
  answer = install(table, 300ms);
  ASSERT_TRUE(answer) << answer.error();
  // The record holds both attempts; the last one asks from 1000, the length of the partial file.
  EXPECT_EQ(server.asked(name).back(), "bytes=1000-");
  EXPECT_EQ(file_text(target(name)), stand_in(name));
}

// Something must be buffered, and then either condition is enough. The interval is inclusive: one
// byte waits at kFlushInterval - 1ms and is written at kFlushInterval. With nothing buffered even
// 10 s causes no write.
TEST(FlushPolicy, WritesWhenTheBufferFillsOrTheIntervalPasses) {
  struct Case {
    std::size_t buffered;
    std::chrono::milliseconds since;
    bool flush;
  } cases[] = {
      {0, 10s, false},
      {1, 0ms, false},
      {1, kFlushInterval - 1ms, false},
      {1, kFlushInterval, true},
      {kReceiveBuffer - 1, 0ms, false},
      {kReceiveBuffer, 0ms, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(should_flush(c.buffered, c.since), c.flush) << c.buffered << " bytes after " << c.since.count() << " ms";
}

// A write that stops part way (here a full pipe) leaves only the unwritten
// rest pending, so the next attempt continues the file instead of repeating
// what already reached it.
TEST(WritePending, ARetryAfterAPartialWriteWritesEachByteOnce) {
  int ends[2];
  // Non-blocking mode matters at both ends: a write to the full pipe fails instead of hanging the
  // test, and drain() stops when the pipe is empty although its write end is still open.
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // With a capacity of 65536, for example, this makes 70536 bytes: the first call can place 65536
  // and leaves exactly 5000.
  std::string bytes(static_cast<std::size_t>(capacity) + 5000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the pipe's page size, so a lost or
  // repeated page would shift the bytes and show in the final comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  std::string pending = bytes;

  std::string received;
  auto drain = [&] {
    char block[4096];
    for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) received.append(block, static_cast<std::size_t>(n));
  };
  ASSERT_FALSE(write_pending(ends[1], pending)) << "the pipe fills before the end";
  EXPECT_EQ(pending.size(), 5000u);
  drain();
  // The emptied pipe has room for the rest, so this call must finish. Appending its 5000 bytes to
  // what was drained before has to give the original text once.
  ASSERT_TRUE(write_pending(ends[1], pending));
  EXPECT_TRUE(pending.empty());
  drain();
  EXPECT_EQ(received, bytes);
  ::close(ends[0]);
  ::close(ends[1]);
}

// A body arriving in hundreds of small pieces brings a few events a second,
// not one per piece.
TEST_F(Install, ManySmallPiecesBringFewEvents) {
  for (const auto& model : MODELS) put_in_place(model.name);
  std::string big(256 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const std::string digest = models::sha256_hex(big);
  server.serve("big.bin", big, Mode::trickle);
  const std::string url = server.url("big.bin");
  auto models = std::vector<ModelFile>(MODELS.begin(), MODELS.end());
  // The entry only views `url` and `digest`, so both must outlive the installation.
  models.push_back(ModelFile{"big.bin", url, digest});

  const auto start = std::chrono::steady_clock::now();
  auto answer = install(models);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(file_text(target("big.bin")), big);
  auto events = progress("big.bin");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().bytes, big.size());
  // The division rounds down: a run lasting 2.4 intervals allows 4 events. The margin of two
  // leaves room for events at the start and the end that do not wait for an interval.
  EXPECT_LE(events.size(), static_cast<std::size_t>(elapsed / kFlushInterval) + 2);
}

// The real table installs offline from the copies beside the application, on
// a fresh application data folder, resuming the same way.
TEST(InstallShipped, CompletesOfflineOnAFreshDataFolder) {
  ::unsetenv("TOLVO_ENGINE_SCENARIO");
  TempDir dir;
  offline_settings::EngineFolders folders;
  // Fills `folders`, which is why the paths are taken from it only after this has succeeded.
  auto settings = offline_settings::start(dir / "data", folders);
  ASSERT_TRUE(settings) << settings.error();
  engine::EnginePaths paths;
  paths.ffmpeg = "ffmpeg";
  paths.ffprobe = "ffprobe";
  paths.models_dir = folders.models;
  paths.work_dir = folders.work;
  paths.sources_dir = folders.sources;
  work::WorkState gate;
  events::RecordingSink sink;
  // Confirms that the folder starts incomplete; otherwise the installation could succeed without
  // doing anything.
  ASSERT_FALSE(require_paths(paths.models_dir));

  // An interrupted earlier attempt left part of the second model.
  const std::string face = stand_in(MODELS[1].name);
  testing_support::write_text(partial_path(paths.models_dir / MODELS[1].name), face.substr(0, 1000));
  auto answer = offline_install_models(gate, paths, sink);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(require_paths(paths.models_dir));
  for (const auto& model : MODELS) {
    EXPECT_EQ(file_text(paths.models_dir / model.name), stand_in(model.name));
    EXPECT_FALSE(fs::exists(partial_path(paths.models_dir / model.name)));
  }
  for (const auto& e : sink.named(events::kOfflineDownload)) {
    // The total must be the whole file for the resumed model too, not the part that was still to
    // be copied.
    const auto size = stand_in(e.payload.at("model").get<std::string>()).size();
    EXPECT_EQ(e.payload.at("total"), size) << json::compact(e.payload);
    if (e.payload.at("model") == MODELS[1].name) {
      EXPECT_GT(e.payload.at("bytes").get<std::uint64_t>(), 1000u);
    }
  }
}

// file:// answers like a server: a complete partial file is finished, a
// longer one must restart, a shorter one resumes.
TEST(InstallShipped, LocalAddressesResumeLikeAServer) {
  ::unsetenv("TOLVO_ENGINE_SCENARIO");
  TempDir dir;
  engine::EnginePaths paths;
  paths.ffmpeg = "ffmpeg";
  paths.ffprobe = "ffprobe";
  paths.models_dir = dir.path();
  // Only the second model is left out, so every event in this test belongs to it.
  for (std::size_t i : {0, 2, 3}) testing_support::write_text(dir / std::string(MODELS[i].name), stand_in(MODELS[i].name));
  work::WorkState gate;
  events::RecordingSink sink;
  const std::string face = stand_in(MODELS[1].name);
  const auto target = dir / std::string(MODELS[1].name);
  struct Case {
    std::string partial;
    std::optional<std::string> failure;
    bool evented;
  } cases[] = {
      {face, std::nullopt, false},
      {face + "x", std::string(kMustRestart), false},
      {face.substr(0, 1000), std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A successful case leaves the model in place, and the next one would then have nothing to
    // install. The sink is cleared for the same reason, so that its events belong to one case.
    fs::remove(target);
    sink.clear();
    testing_support::write_text(partial_path(target), c.partial);
    auto answer = offline_install_models(gate, paths, sink);
    if (c.failure) {
      ASSERT_FALSE(answer) << c.partial.size();
      EXPECT_EQ(answer.error(), *c.failure);
    } else {
      ASSERT_TRUE(answer) << c.partial.size() << ": " << answer.error();
      EXPECT_EQ(file_text(target), face) << c.partial.size();
    }
    EXPECT_FALSE(fs::exists(partial_path(target))) << c.partial.size();
    EXPECT_EQ(!sink.events().empty(), c.evented) << c.partial.size();
    // Only the 1000-byte case has events to check, and a count of 1000 or less would mean it had
    // started over.
    for (const auto& e : sink.events()) EXPECT_GT(e.payload.at("bytes").get<std::uint64_t>(), 1000u);
  }
}

}  // namespace
}  // namespace offline_setup
