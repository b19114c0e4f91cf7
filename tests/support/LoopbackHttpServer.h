// A tiny HTTP/1.1 server on 127.0.0.1 for tests that download: it listens on
// a free port chosen by the system, serves fixed answers by path from its own
// thread, one connection at a time, and records every request head. Answers
// can be delayed, withheld until the client gives up, or sent without a
// length (body until the connection closes). Nothing leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    std::string location;    // sent as Location (redirects)
    int delayMs = 0;         // wait before answering
    bool neverAnswer = false;  // read the request, then say nothing
    bool omitLength = false;   // no Content-Length: the body ends with the connection
  };

  LoopbackHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve_(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(route);
  }
  void Set(const std::string& path, const std::string& body) {
    Route r;
    r.body = body;
    Set(path, r);
  }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  size_t RequestCount() const { return Requests().size(); }
  // Waits until at least `n` requests have arrived; false after `timeout`.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }

  // A loopback port on which nothing listens: connections are refused.
  static int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
  }

 private:
  // Waits for `fd` to become readable, checking the stop flag every 20 ms.
  bool WaitReadable_(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }

  void Serve_() {
    while (WaitReadable_(listenFd_)) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Answer_(fd);
      ::close(fd);
    }
  }

  void Answer_(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      if (!WaitReadable_(fd)) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route;
    route.status = 404;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
      auto it = routes_.find(path);
      if (it != routes_.end()) route = it->second;
    }
    arrived_.notify_all();

    if (route.neverAnswer) {
      // Hold the connection until the client hangs up or the server stops.
      while (WaitReadable_(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      return;
    }
    for (auto waited = 0; waited < route.delayMs && !stop_; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::string reply = "HTTP/1.1 " + std::to_string(route.status) +
                        (route.status < 400 ? " OK\r\n" : " Error\r\n");
    if (!route.location.empty()) reply += "Location: " + route.location + "\r\n";
    if (!route.omitLength) reply += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n" + route.body;
    size_t sent = 0;
    while (sent < reply.size()) {
      ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};
