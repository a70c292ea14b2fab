#pragma once
// Loopback HTTP servers for client tests: one that records every request and
// answers from a table, one that accepts connections and never answers.
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace testing_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;
  HeaderList headers;  // names lower-cased, in arrival order
  std::string body;

  // The value of a header, or "" when it was not sent.
  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const;
};

struct CannedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  HeaderList headers;
};

class RecordingServer {
 public:
  RecordingServer();
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // What every request is answered (404 with no body until set).
  void answer(CannedAnswer answer);
  std::vector<RecordedRequest> requests() const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  CannedAnswer answer_{404, "", "text/plain", {}};
  std::vector<RecordedRequest> requests_;
};

// Listens on 127.0.0.1 and never accepts: a client connects (the system
// completes the handshake) and then waits for an answer that never comes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }
  std::string url() const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
