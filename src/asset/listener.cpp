/*
 * Serves files over HTTP on a loopback port chosen by the system. One event loop accepts
 * connections and collects request heads; whole heads go through a locked queue to worker threads,
 * which answer them by way of respond and hand kept connections back through `returned` and a wake
 * pipe. A Connection has one holder at a time: the loop's waiting list, the work queue, a worker
 * or the returned list. start sets everything up before the first thread runs, and the destructor
 * joins the threads before closing what the queues still hold.
 */
#include "asset/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "asset/respond.hpp"
#include "asset/url.hpp"
#include "logging/log.hpp"
#include "util/random.hpp"

namespace asset {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The most a body is sent in one piece.
constexpr std::size_t kPiece = 256 * 1024;

// A request's head must arrive whole within this time and size, counted from
// the connection's first byte wait (or from the end of the answer before it).
constexpr auto kHeadTime = 5s;
constexpr std::size_t kHeadBytes = 16 * 1024;
// A connection that stops taking its answer for this long is dropped.
constexpr auto kWriteStall = 5s;
// Connections still sending their head: at most this many from one address
// and in all. Past either, the one waiting longest goes: a real request's
// head comes at once, so only a dawdler is ever dropped.
constexpr std::size_t kWaitingPerClient = 48;
constexpr std::size_t kWaitingInAll = 512;
// Threads answering requests whose head has arrived.
constexpr std::size_t kWorkers = 24;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Header names compare without regard to case. The casts are needed because tolower is undefined
// for negative values other than EOF.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The end of the head (just past its empty line), if it has come.
std::optional<std::size_t> head_end(std::string_view bytes) {
  // Looks for a line feed followed directly by an empty line, with or without a carriage return.
  // In "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15 and "\r\n" follows, so the answer is
  // 18, the whole length.
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::nullopt;
}

// Names keep their spelling and repeated headers stay separate entries. header answers with the
// first match, so a caller that must rule out duplicates asks count, as is done for Host.
struct Head {
  std::string method;
  std::string target;
  bool http10 = false;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (same_name(n, name)) return v;
    return std::nullopt;
  }
  std::size_t count(std::string_view name) const {
    return std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
  }
};

// Answers nothing for a malformed head, which the event loop turns into a 400.
std::optional<Head> parse_head(std::string_view text) {
  Head head;
  bool first = true;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (first) {
      first = false;
      // The first and last space bound the target, so one with a space inside is kept whole. With
      // a single space both searches find the same place, and the line is refused.
      const auto a = line.find(' '), b = line.rfind(' ');
      if (a == std::string_view::npos || a == b) return std::nullopt;
      head.method = std::string(line.substr(0, a));
      head.target = std::string(line.substr(a + 1, b - a - 1));
      const auto version = line.substr(b + 1);
      if (version == "HTTP/1.0") head.http10 = true;
      else if (version != "HTTP/1.1") return std::nullopt;
      // Absolute URLs and "*" are refused here, so answer_one can rely on a target that starts
      // with a slash.
      if (head.target.empty() || head.target.front() != '/') return std::nullopt;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto name = line.substr(0, colon);
    // Refuses a blank before the colon, as in "Host : x", and a continued line, which begins with
    // one.
    if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    head.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  }
  // No request line was seen: the text was empty or began with an empty line.
  if (first) return std::nullopt;
  return head;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    // Any status without its own case goes out with this phrase, so a new one needs a line above.
    default: return "Internal Server Error";
  }
}

// Sends all of `bytes`, waiting for room at most kWriteStall each time.
bool send_all(int fd, std::string_view bytes) {
  // send may take just part of the bytes, and the view shrinks by that much. The sockets are
  // non-blocking, so a full buffer shows as EAGAIN and poll does the waiting.
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE, which would
    // by default end the process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The wait starts anew after each bit of progress, so a slow reader may take long in all,
      // provided it does not stand still for five seconds.
      const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWriteStall).count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
      continue;
    }
    return false;
  }
  return true;
}

// A response with no body, for what is turned away before the scope is asked.
Response bare(int status) { return answer(status, {{"x-content-type-options", "nosniff"}}); }

// A plain value that does not close its descriptor: whoever takes a Connection out of its last
// place must close it. `bytes` may already hold the start of the next request, so it has to travel
// with the descriptor.
struct Connection {
  int fd = -1;
  std::uint32_t peer = 0;  // the IPv4 address it came from
  std::string bytes;       // read and not yet used
  Clock::time_point deadline;
  std::uint64_t order = 0;  // when it began waiting for a head
};

}  // namespace

// `mutex` guards work, returned and answering. The scope pointer, the strings and the descriptors
// are set before the threads start and then just read, so they need no lock.
struct MediaListener::Server {
  const Scope* scope = nullptr;
  std::string origin, host, prefix;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::thread loop;
  std::vector<std::thread> workers;

  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<std::pair<Connection, Head>> work;  // heads read, to answer
  std::vector<Connection> returned;              // answered, kept open for the next request
  std::set<int> answering;                       // descriptors a worker holds

  ~Server() {
    // No thread is running by now. After a failed start this closes whichever descriptors had been
    // opened.
    for (int fd : {listen_fd, wake[0], wake[1]})
      if (fd >= 0) ::close(fd);
  }

  void poke() {
    // The value of the byte does not matter; it makes the loop's poll return. If the pipe is full
    // the write fails with EAGAIN, which is fine, as the bytes already in it will wake the loop.
    const char byte = 1;
    while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }

  // The event loop: accepts, reads heads within their bounds, hands whole
  // heads to the workers and takes kept connections back.
  void run() {
    // Touched by the loop thread alone, so it needs no lock. New connections join at the back,
    // which keeps the longest waiting in front, and a list keeps the iterators in `at` valid while
    // others are erased.
    std::list<Connection> waiting;
    std::uint64_t order = 0;
    auto drop = [](Connection& c) { ::close(c.fd); };
    auto begin_waiting = [&](Connection c) {
      auto from_peer = std::count_if(waiting.begin(), waiting.end(), [&](const Connection& w) { return w.peer == c.peer; });
      if (static_cast<std::size_t>(from_peer) >= kWaitingPerClient) {
        // The first match by address is the longest waiting one: with 48 from one address, a 49th
        // pushes out the earliest.
        auto oldest = std::find_if(waiting.begin(), waiting.end(), [&](const Connection& w) { return w.peer == c.peer; });
        drop(*oldest);
        waiting.erase(oldest);
      } else if (waiting.size() >= kWaitingInAll) {
        drop(waiting.front());
        waiting.pop_front();
      }
      c.order = ++order;
      waiting.push_back(std::move(c));
    };
    // True when the connection left `waiting` (handed on or dropped).
    auto try_head = [&](Connection& c) -> bool {
      const auto end = head_end(c.bytes);
      if (!end) {
        // An unfinished head may go on growing until it reaches 16384 bytes; then it is refused.
        if (c.bytes.size() < kHeadBytes) return false;
        send_all(c.fd, fmt::format("HTTP/1.1 431 {}\r\ncontent-length: 0\r\nconnection: close\r\n\r\n", reason_of(431)));
        drop(c);
        return true;
      }
      // Parsing comes before the erase because the parser looks into c.bytes. What stays behind is
      // the start of a further request.
      auto head = parse_head(std::string_view(c.bytes).substr(0, *end));
      c.bytes.erase(0, *end);
      if (!head) {
        send_all(c.fd, fmt::format("HTTP/1.1 400 {}\r\ncontent-length: 0\r\nconnection: close\r\n\r\n", reason_of(400)));
        drop(c);
        return true;
      }
      std::lock_guard lock(mutex);
      // Noted under the same lock as the queue entry, so the destructor finds the descriptor
      // whether the request is still queued or being answered.
      answering.insert(c.fd);
      work.emplace_back(std::move(c), std::move(*head));
      work_ready.notify_one();
      return true;
    };

    std::vector<pollfd> fds;
    std::vector<std::list<Connection>::iterator> at;
    auto accept_after = Clock::time_point::min();
    while (!stopping) {
      const bool accepting = Clock::now() >= accept_after;
      // poll skips negative descriptors, so -1 pauses accepting without shifting the indexes: 0 is
      // the listening socket, 1 the wake pipe, and fds[i + 2] belongs to at[i].
      fds.assign({{accepting ? listen_fd : -1, POLLIN, 0}, {wake[0], POLLIN, 0}});
      at.clear();
      // While accepting is paused, the end of the pause counts as a deadline, or poll could sleep
      // past it.
      auto soonest = accepting ? Clock::time_point::max() : accept_after;
      for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        fds.push_back({it->fd, POLLIN, 0});
        at.push_back(it);
        soonest = std::min(soonest, it->deadline);
      }
      // With nothing due, -1 sleeps until something happens. Otherwise the time is rounded up: 0.4
      // ms cut down to 0 would make the loop spin until the deadline passed.
      int timeout = -1;
      if (soonest != Clock::time_point::max())
        timeout = static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count()));
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (stopping) break;
      const auto now = Clock::now();

      std::vector<std::list<Connection>::iterator> gone;
      for (std::size_t i = 0; i < at.size(); ++i) {
        auto& c = *at[i];
        const short events = fds[i + 2].revents;
        if (events & (POLLIN | POLLHUP | POLLERR)) {
          // One read takes at most 4096 bytes, and fewer near the limit: with 16000 already held,
          // `room` is 384.
          char buffer[4096];
          // Below kHeadBytes here: a fuller buffer was answered with 431.
          const std::size_t room = std::min(sizeof buffer, kHeadBytes - c.bytes.size());
          const ssize_t got = ::recv(c.fd, buffer, room, 0);
          if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
          // The peer closed or the connection failed before a head was whole, so there is nothing
          // to answer.
          if (got <= 0) {
            drop(c);
            gone.push_back(at[i]);
            continue;
          }
          c.bytes.append(buffer, static_cast<std::size_t>(got));
          // The head is tried before the deadline, so one completed by this read is still
          // answered. Bytes that trickle in do not move the deadline. When this is true, `c` may
          // have been moved from and must not be used again.
          if (try_head(c)) {
            gone.push_back(at[i]);
          } else if (now >= c.deadline) {
            drop(c);
            gone.push_back(at[i]);
          }
        } else if (now >= c.deadline) {
          drop(c);
          gone.push_back(at[i]);
        }
      }
      // Must happen before connections are added below: begin_waiting may evict entries, and one
      // still listed in `gone` would then be closed and erased twice.
      for (auto it : gone) waiting.erase(it);

      if (fds[1].revents & POLLIN) {
        char sink[256];
        // Empties the pipe. Several pokes may fall together here without loss, since all of
        // `returned` is taken at once.
        while (::read(wake[0], sink, sizeof sink) > 0) {
        }
        std::vector<Connection> back;
        {
          std::lock_guard lock(mutex);
          // Swapping keeps the lock short, and it must be released before the loop below, because
          // try_head locks the same mutex and would deadlock.
          back.swap(returned);
        }
        for (auto& c : back) {
          // This also bounds how long a kept connection may sit idle between requests.
          c.deadline = now + kHeadTime;
          // A pipelined request may already be here whole.
          if (!try_head(c)) begin_waiting(std::move(c));
        }
      }
      if (fds[0].revents & POLLIN) {
        for (;;) {
          sockaddr_in address{};
          socklen_t length = sizeof address;
          const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Out of descriptors: the longest waiting goes to make room, or,
            // with none waiting, new connections wait a moment in the queue.
            if (!waiting.empty()) {
              drop(waiting.front());
              waiting.pop_front();
              continue;
            }
            // Without the pause poll would report the listening socket ready at once, and the loop
            // would spin while descriptors are short.
            accept_after = now + 100ms;
          }
          // An empty queue ends the round with EAGAIN.
          if (fd < 0) break;
          // An answer goes out in several sends; without TCP_NODELAY a small last piece could be
          // held back until earlier ones are acknowledged.
          const int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          Connection c;
          c.fd = fd;
          c.peer = ntohl(address.sin_addr.s_addr);
          c.deadline = now + kHeadTime;
          begin_waiting(std::move(c));
        }
      }
    }
    // Connections in `work` and `returned` are not closed here; the listener's destructor sees to
    // them.
    for (auto& c : waiting) drop(c);
  }

  // One worker: answers a request, then keeps the connection for the next
  // one or closes it.
  void serve() {
    for (;;) {
      std::unique_lock lock(mutex);
      // The condition covers wake-ups without cause and work queued before this worker began to
      // wait.
      work_ready.wait(lock, [&] { return stopping || !work.empty(); });
      // Stopping goes before queued work: what is left in the queue is closed unanswered.
      if (stopping) return;
      auto [c, head] = std::move(work.front());
      work.pop_front();
      // Answering can take long, so it runs without the lock; `c` and `head` were moved out and
      // belong to this worker.
      lock.unlock();
      const bool keep = answer_one(c, head);
      lock.lock();
      // Has to come before the close: once closed, the number may be given to a new descriptor,
      // and a shutdown meant for this connection would hit that one.
      answering.erase(c.fd);
      if (keep && !stopping) {
        returned.push_back(std::move(c));
        lock.unlock();
        poke();
      } else {
        ::close(c.fd);
      }
    }
  }

  // True when the connection may carry another request.
  bool answer_one(const Connection& c, const Head& head) {
    // HTTP/1.1 keeps the connection unless told otherwise, and HTTP/1.0 is the reverse. The
    // Connection value is compared whole, so a list such as "keep-alive, TE" changes nothing.
    bool keep = !head.http10;
    if (auto connection = head.header("Connection")) {
      if (same_name(*connection, "close")) keep = false;
      if (same_name(*connection, "keep-alive")) keep = true;
    }
    // A body is not read here: the connection ends after the answer.
    if (head.count("Transfer-Encoding") || head.header("Content-Length").value_or("0") != "0") keep = false;

    Response response;
    // Method, host and path are checked in turn, and respond is called just when all three pass.
    if (head.method != "GET" && head.method != "HEAD") {
      response = bare(405);
      response.headers.emplace_back("allow", "GET, HEAD");
    } else if (head.count("Host") != 1 || head.header("Host") != host) {
      // A page elsewhere reaching the port under another name is turned away.
      response = bare(403);
    } else if (!head.target.starts_with(prefix)) {
      response = bare(404);
    } else {
      // Subtracting 1 keeps the slash that closes the prefix: with prefix "/k/" and target "/k/a",
      // the text from position 2 is "/a".
      Request request{head.method, origin + head.target.substr(prefix.size() - 1), head.header("Range"),
                      head.header("Origin"), /*whole_ranges=*/true};
      response = respond(request, *scope);
    }

    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_of(response.status));
    for (const auto& [name, value] : response.headers) text += fmt::format("{}: {}\r\n", name, value);
    // On a kept connection the length is what tells the client where this answer ends.
    if (!response.header("content-length")) text += fmt::format("content-length: {}\r\n", response.body_size());
    if (!keep) text += "connection: close\r\n";
    text += "\r\n";

    const auto* slice = std::get_if<FileSlice>(&response.body);
    // A body held in memory goes out in the same send as the head; a file slice follows in pieces.
    if (head.method != "HEAD" && !slice) text += std::get<std::string>(response.body);
    logging::debug("tolvo::asset", "media request", {{"method", head.method}, {"status", response.status},
                                                     {"range", head.header("Range").value_or("")},
                                                     {"bytes", slice ? slice->length : response.body_size()}});
    if (!send_all(c.fd, text)) return false;
    if (head.method == "HEAD" || !slice) return keep;
    // A 600 KiB slice goes out as 256, 256 and 88 KiB, and a small one gets a buffer of just its
    // own size.
    std::vector<char> buffer(std::min<std::uint64_t>(slice->length, kPiece));
    for (std::uint64_t at = 0; at < slice->length;) {
      // A file cut short or unreadable ends the connection; the status is gone.
      auto n = slice->read(at, std::span(buffer.data(), std::min<std::uint64_t>(buffer.size(), slice->length - at)));
      // False makes serve close the connection. The promised length can no longer be met, so a
      // further answer on it would be taken for the rest of this one.
      if (!n || *n == 0) return false;
      if (!send_all(c.fd, std::string_view(buffer.data(), *n))) {
        logging::debug("tolvo::asset", "media answer cut off", {{"sent", at}, {"of", slice->length}});
        return false;
      }
      at += *n;
    }
    return keep;
  }
};

std::expected<std::unique_ptr<MediaListener>, std::string> MediaListener::start(const Scope& scope) {
  std::unique_ptr<MediaListener> listener(new MediaListener());
  auto server = std::make_unique<Server>();
  // Just the address is kept, so the scope must outlive the listener.
  server->scope = &scope;
  server->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // On an early return the Server's destructor closes what was opened.
  if (server->listen_fd < 0 || ::pipe2(server->wake, O_NONBLOCK | O_CLOEXEC) != 0)
    return std::unexpected(std::string("could not listen on the loopback address"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, which lets the system pick a free one; getsockname then tells
  // which.
  if (::bind(server->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server->listen_fd, SOMAXCONN) != 0 ||
      ::getsockname(server->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(std::string("could not listen on the loopback address"));
  const int port = ntohs(address.sin_port);
  listener->port_ = static_cast<std::uint16_t>(port);
  listener->secret_ = util::random_hex(16);
  listener->base_ = fmt::format("http://127.0.0.1:{}/{}/", port, listener->secret_);
  server->origin = listener->origin();
  server->host = fmt::format("127.0.0.1:{}", port);
  // Requests outside this random path get a 404.
  server->prefix = fmt::format("/{}/", listener->secret_);

  // The threads hold the plain pointer. It stays valid when the unique_ptr is moved below, since
  // the Server itself does not move.
  Server* s = server.get();
  server->loop = std::thread([s] { s->run(); });
  for (std::size_t i = 0; i < kWorkers; ++i) server->workers.emplace_back([s] { s->serve(); });
  listener->server_ = std::move(server);
  // The address is published once the socket listens and the threads that answer have been
  // started.
  publish_media_base(listener->base_);
  logging::info("tolvo::asset", "media listener started", {{"port", port}});
  return listener;
}

MediaListener::~MediaListener() {
  withdraw_media_base(base_);
  // Null when start gave up early, as the half-made listener is destroyed then too.
  if (!server_) return;
  {
    std::lock_guard lock(server_->mutex);
    // Set under the lock although it is atomic: otherwise a worker could find it false, miss the
    // notification and then sleep for good, and the join would hang.
    server_->stopping = true;
    // A worker blocked on a slow reader wakes at once.
    for (int fd : server_->answering) ::shutdown(fd, SHUT_RDWR);
  }
  server_->work_ready.notify_all();
  server_->poke();
  if (server_->loop.joinable()) server_->loop.join();
  for (auto& w : server_->workers) w.join();
  // The threads have ended, so the leftovers can be closed without the lock.
  for (auto& [c, head] : server_->work) ::close(c.fd);
  for (auto& c : server_->returned) ::close(c.fd);
}

std::string MediaListener::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string MediaListener::file_url(const std::filesystem::path& path) const { return url_under(base_, path); }

}  // namespace asset
