#include "testing/fake_downloader.hpp"

#include <sys/stat.h>

#include <chrono>
#include <sstream>

#include "json/parse.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace testing_support {
namespace {

constexpr const char* kScript = R"PY(#!/usr/bin/python3
import json, os, shutil, stat, sys, time, urllib.request

VERSION = @VERSION@
own = os.path.abspath(sys.argv[0])
args = sys.argv[1:]
env = os.environ.get


def log(entry):
    path = env("TOLVO_FAKE_DOWNLOADER_LOG")
    if not path:
        return
    line = (json.dumps(entry) + "\n").encode()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    os.write(fd, line)
    os.close(fd)


def after(word):
    return args[args.index(word) + 1] if word in args[:-1] else None


entry = {"program": own, "version": VERSION, "arguments": args}
cookies = after("--cookies")
if cookies is not None:
    try:
        with open(cookies, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        entry["cookies"] = {"path": cookies, "mode": stat.S_IMODE(os.stat(cookies).st_mode), "text": text}
    except OSError as e:
        entry["cookies"] = {"path": cookies, "error": str(e)}
log(entry)


def rewrite_cookies():
    # The real downloader saves its cookie jar over the file when it ends.
    if cookies is not None:
        with open(cookies, "w") as f:
            f.write("# Netscape HTTP Cookie File\n# rewritten by the downloader\n")


if args[:1] == ["--version"]:
    if env("TOLVO_FAKE_VERSION_FAILS") == "1":
        print("ERROR: the downloader is broken", file=sys.stderr)
        sys.exit(1)
    print(VERSION)
    sys.exit(0)

if "--update" in args:
    time.sleep(0.3)
    try:
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        body = opener.open(env("TOLVO_FAKE_DOWNLOADER_RELEASE", "http://127.0.0.1:9/"), timeout=10).read()
    except Exception as e:
        print("ERROR: Unable to obtain version info (%s); Please try again later" % e, file=sys.stderr)
        sys.exit(100)
    partial = own + ".new"
    with open(partial, "wb") as f:
        f.write(body)
    os.chmod(partial, 0o755)
    os.rename(partial, own)
    log({"program": own, "version": VERSION, "updated": True})
    print("Updated yt-dlp to the next version")
    sys.exit(0)

link = args[-1] if args else ""

if "--dump-single-json" in args:
    rewrite_cookies()
    if "signin" in link:
        print("ERROR: [youtube] abc123: Sign in to confirm you're not a bot. Use --cookies-from-browser or "
              "--cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ", file=sys.stderr)
        sys.exit(1)
    if "stale" in link and VERSION < 2:
        print("WARNING: [generic] Falling back on generic information extractor", file=sys.stderr)
        print("ERROR: [generic] Unsupported URL: %s" % link, file=sys.stderr)
        sys.exit(1)
    video = {"id": "fake1", "title": "Fake video", "duration": 24.0, "extractor_key": "Fake", "extractor": "fake",
             "webpage_url": link, "url": link, "categories": ["Tests"], "tags": ["fake", " listed "], "fps": 25,
             "filesize_approx": 12345, "chapters": None, "version": VERSION}
    if "chapters" in link:
        video["chapters"] = [{"start_time": 12.0, "end_time": 24.0, "title": " Second "},
                             {"start_time": 0.0, "end_time": 12.0, "title": "First"}]
    if "several" in link:
        video = {"_type": "playlist", "id": "page", "title": "A page", "webpage_url": link,
                 "entries": [{"id": "a", "url": link + "/a"}, {"id": "b", "url": link + "/b"}]}
    if "live" in link:
        video.update({"duration": None, "is_live": True, "live_status": "is_live"})
    listing = env("TOLVO_FAKE_LISTING")
    print(listing if listing else json.dumps(video))
    sys.exit(0)

# A fetch.
rewrite_cookies()
if "signin" in link:
    print("ERROR: [site] abc: Sign in to confirm you're not a bot", file=sys.stderr)
    sys.exit(1)
if env("TOLVO_FAKE_FETCH") == "fail":
    print("ERROR: [site] abc: HTTP Error 403: Forbidden", file=sys.stderr)
    sys.exit(1)
folder = os.path.dirname(after("-o") or "./source.%(ext)s")
# Two files, as when video and sound come apart.
for line in ("tolvo-progress 50 100 NA", "tolvo-progress 100 100 NA", "tolvo-progress 10 200 NA"):
    print(line, flush=True)
if env("TOLVO_FAKE_FETCH") != "nofile":
    shutil.copyfile(env("TOLVO_FAKE_VIDEO"), os.path.join(folder, "source.mp4"))
    with open(os.path.join(folder, "poster.jpg"), "wb") as f:
        f.write(b"jpg")
sys.exit(0)
)PY";

}  // namespace

std::string fake_downloader_script(int version) {
  std::string text = kScript;
  auto at = text.find("@VERSION@");
  text.replace(at, 9, std::to_string(version));
  return text;
}

void write_fake_downloader(const std::filesystem::path& path, int version) {
  write_text(path, fake_downloader_script(version));
  ::chmod(path.c_str(), 0755);
}

std::vector<json::Value> downloader_calls(const std::filesystem::path& log) {
  std::vector<json::Value> calls;
  auto text = util::read_file(log);
  if (!text) return calls;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);)
    if (auto value = json::parse(line)) calls.push_back(std::move(*value));
  return calls;
}

ReleaseServer::ReleaseServer(int next_version) {
  server_.Get("/yt-dlp", [this, next_version](const httplib::Request&, httplib::Response& res) {
    ++requests_;
    res.set_content(fake_downloader_script(next_version), "application/octet-stream");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseServer::~ReleaseServer() {
  server_.stop();
  thread_.join();
}

std::string ReleaseServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/yt-dlp"; }

LocalServer::LocalServer(const std::filesystem::path& folder) { server_.set_mount_point("/", folder.string()); }

void LocalServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LocalServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testing_support
