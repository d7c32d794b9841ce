// A loopback TCP server that accepts connections and then sends no byte: the server that keeps a client without a
// time-out of its own waiting. It hangs up on every connection after `quiet` (far longer than any client's time-out
// under test), so a client that lost its time-out ends with another error instead of hanging the test.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.hpp"

namespace kestrova::testing {

class SilentServer {
 public:
  explicit SilentServer(std::chrono::seconds quiet = std::chrono::seconds(60)) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::scoped_lock guard(lock_);
        connections_.push_back(fd);  // kept open and silent until the server hangs up or goes
        if (hung_up_) ::shutdown(fd, SHUT_RDWR);
        accepted_.notify_all();
      }
    });
    hang_up_ = std::thread([this, quiet] {
      std::unique_lock guard(lock_);
      if (ending_.wait_for(guard, quiet, [this] { return ending_now_; })) return;
      hung_up_ = true;
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    });
  }
  ~SilentServer() {
    {
      std::scoped_lock guard(lock_);
      ending_now_ = true;
    }
    ending_.notify_all();
    hang_up_.join();
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(listener_);
    for (int fd : connections_) ::close(fd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits until `count` connections have been accepted in all.
  void wait_for_connections(std::size_t count) {
    std::unique_lock guard(lock_);
    accepted_.wait(guard, [&] { return connections_.size() >= count; });
  }
  std::size_t connections() {
    std::scoped_lock guard(lock_);
    return connections_.size();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::thread hang_up_;
  std::mutex lock_;
  std::condition_variable accepted_;
  std::condition_variable ending_;
  bool ending_now_ = false;
  bool hung_up_ = false;
  std::vector<int> connections_;
};

}  // namespace kestrova::testing
