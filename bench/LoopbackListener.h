// A loopback TCP listener for the benchmarks: accepts on 127.0.0.1 at a free port and serves every
// connection on a thread of its own with the given function, until it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackListener {
 public:
  // `serve(client, stopping)` answers one connection and closes it; `stopping` turns true when the
  // listener goes.
  using Serve = std::function<void(int client, const std::atomic<bool>& stopping)>;

  explicit LoopbackListener(Serve serve) : mServe(std::move(serve)) {
    std::signal(SIGPIPE, SIG_IGN);
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(mFd, 16);
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mAccept = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackListener() {
    mStop = true;
    ::shutdown(mFd, SHUT_RDWR);
    mAccept.join();
    std::lock_guard lock(mMutex);
    for (auto& thread : mThreads) thread.join();
    ::close(mFd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }

 private:
  void acceptLoop() {
    while (!mStop) {
      int client = ::accept(mFd, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard lock(mMutex);
      mThreads.emplace_back([this, client] { mServe(client, mStop); });
    }
  }

  Serve mServe;
  int mFd = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mAccept;
  std::mutex mMutex;
  std::vector<std::thread> mThreads;
};
