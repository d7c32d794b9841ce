// A loopback TCP server that accepts connections and then never sends a byte: the server that keeps a client
// without a time-out of its own waiting forever.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.hpp"

namespace kestrova::testing {

class SilentServer {
 public:
  SilentServer() {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::scoped_lock guard(lock_);
        connections_.push_back(fd);  // kept open and silent until the server goes
        accepted_.notify_all();
      }
    });
  }
  ~SilentServer() {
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
  std::mutex lock_;
  std::condition_variable accepted_;
  std::vector<int> connections_;
};

}  // namespace kestrova::testing
