// Abort latency and silence-watchdog accuracy of HTTPTransaction against a loopback server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/HTTPTransaction.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#include "LoopbackListener.h"

namespace {

// Answers every connection with a head and a first chunk, then either a chunk every 10 ms until the
// client goes ("/drip") or nothing at all ("/silent").
class LoopbackServer {
 public:
  std::string url(const char* path) const { return mListener.url(path); }

 private:
  // Runs on a listener thread of its own per connection. The head and the body "first" are sent at
  // once, so the client has one chunk before the measured part begins.
  static void serve(int client, const std::atomic<bool>& stopping) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // Only a request starting with "GET /drip" drips; any other path stays silent.
    bool drip = request.find("GET /drip") == 0;
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    while (!stopping) {
      std::this_thread::sleep_for(10ms);
      // Drip stops when a send fails because the client has gone. Silent stops when a non-blocking
      // recv returns 0, an orderly close. Both also stop within about 10 ms of the listener
      // stopping.
      if (drip && ::send(client, "more", 4, MSG_NOSIGNAL) < 0) break;
      if (!drip && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) == 0) break;
    }
    ::close(client);
  }

  LoopbackListener mListener{&LoopbackServer::serve};
};

LoopbackServer& server() {
  static LoopbackServer instance;
  return instance;
}

// Notes when chunks arrive.
class TimedTransaction : public zavro::HTTPTransaction {
 public:
  // Returns true on every chunk to keep streaming. mChunks is atomic because the aborter thread
  // polls it. mLastChunk is read only after performTransaction has returned.
  bool continueStreaming(size_t) override {
    mLastChunk = Clock::now();
    mChunks.fetch_add(1);
    return true;
  }
  std::atomic<int> mChunks{0};
  Clock::time_point mLastChunk;
};

// Percentiles are read from the sorted samples. With 50 samples, the median is index 25 and p90 is
// index 45.
void setCounters(benchmark::State& state, std::vector<double>& samples, const char* unit) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters[std::string("median_") + unit] = samples[samples.size() / 2];
  state.counters[std::string("p90_") + unit] = samples[samples.size() * 9 / 10];
  state.counters[std::string("max_") + unit] = samples.back();
}

// From abortTransaction() on another thread to performTransaction() returning, mid-transfer.
void BM_AbortLatency(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    TimedTransaction transaction;
    transaction.setupRequestForURL(server().url("/drip"), "GET");
    Clock::time_point abortedAt;
    std::thread aborter([&] {
      while (transaction.mChunks.load() < 3) std::this_thread::sleep_for(1ms);
      abortedAt = Clock::now();
      transaction.abortTransaction();
    });
    long result = transaction.performTransaction(false);
    Clock::time_point returnedAt = Clock::now();
    aborter.join();
    // The check expects -2 from an aborted transaction, and the watchdog benchmark expects -1.
    if (result != -2) state.SkipWithError("not aborted");
    double seconds = std::chrono::duration<double>(returnedAt - abortedAt).count();
    // With manual time, each iteration counts only the span from abort to return.
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  setCounters(state, samples, "us");
}
BENCHMARK(BM_AbortLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// How long after the period of silence the watchdog actually ends the transaction.
void BM_WatchdogOvershoot(benchmark::State& state) {
  const auto timeout = std::chrono::milliseconds(state.range(0));
  std::vector<double> samples;
  for (auto _ : state) {
    TimedTransaction transaction;
    transaction.setupRequestForURL(server().url("/silent"), "GET");
    transaction.setTimeoutInterval(timeout);
    long result = transaction.performTransaction(false);
    Clock::time_point returnedAt = Clock::now();
    if (result != -1 || !transaction.wasPartialTransaction()) state.SkipWithError("watchdog did not end it");
    // Overshoot is the return time minus the last chunk minus the timeout. With the last chunk at
    // 0 ms, a 200 ms timeout and a return at 215 ms, it is 15 ms. Negative values are clamped for
    // the iteration time but kept as they are in the samples.
    double overshoot = std::chrono::duration<double>(returnedAt - transaction.mLastChunk - timeout).count();
    state.SetIterationTime(std::max(overshoot, 0.0));
    samples.push_back(overshoot * 1e3);
  }
  setCounters(state, samples, "ms");
}
BENCHMARK(BM_WatchdogOvershoot)->Arg(200)->Arg(1000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
