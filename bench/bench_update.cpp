// Downloading a 150 MB update file as a session does (streamed into a file, byte progress delivered to a
// main loop) against `curl -o` of the same file from the same loopback server in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "runtime/EventRunLoop.h"
#include "runtime/Process.h"
#include "runtime/SafeFiles.h"
#include "settings/AdminPrefs.h"
#include "update/UpdaterStatusProtocol.h"
#include "update/VersionFile.h"

namespace {

constexpr size_t kFileBytes = 150u * 1024 * 1024;

// Serves one file to every GET with its length, straight from the page cache (sendfile).
class FileServer {
 public:
  explicit FileServer(std::string path)
      : mPath(std::move(path)), mListener([this](int client, const std::atomic<bool>&) { serve(client); }) {}
  std::string base() const { return mListener.url("/srv"); }

 private:
  void serve(int client) {
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(client, request, sizeof request);
      if (n <= 0) break;
      head.append(request, static_cast<size_t>(n));
    }
    int file = ::open(mPath.c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(file, &st);
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n\r\n";
    ::write(client, answer.data(), answer.size());
    off_t offset = 0;
    while (offset < st.st_size) {
      if (::sendfile(client, file, &offset, static_cast<size_t>(st.st_size - offset)) <= 0) break;
    }
    ::close(file);
    ::shutdown(client, SHUT_WR);
    while (::read(client, request, sizeof request) > 0) {
    }
    ::close(client);
  }

  std::string mPath;
  LoopbackListener mListener;  // last: its threads use mPath until it has joined them
};

// The window's side of the progress: counts the bytes on the main loop's thread.
class CountingStatus final : public zavro::UpdaterStatusProtocol {
 public:
  void showUpdaterStatus() override {}
  void hideUpdaterStatus() override {}
  void setUpdaterStatusString(const std::string&) override {}
  void enableUpdaterCancelButton() override {}
  void disableUpdaterCancelButton() override {}
  void setUpdaterProgressMin(unsigned) override {}
  void setUpdaterProgressMax(unsigned) override {}
  void incrementProgressBy(unsigned bytes) override { received += bytes; }
  bool didUserCancel() override { return false; }
  bool promptToDownloadDialer() override { return true; }
  void promptToRestartApp() override {}
  void updateComplete(bool) override {}
  std::atomic<unsigned long long> received{0};
};

struct Fixture {
  Fixture() {
    char folder[] = "/tmp/zavro-bench-update-XXXXXX";
    dir = ::mkdtemp(folder);
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7919) % 26);
    int fd = ::open((dir + "/file.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    zavro::writeAll(fd, bytes);
    ::close(fd);
    server = std::make_unique<FileServer>(dir + "/file.bin");
  }
  ~Fixture() {
    server.reset();
    std::string command = "rm -rf '" + dir + "'";
    (void)std::system(command.c_str());
  }
  std::string dir;
  std::unique_ptr<FileServer> server;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// What a session does for one file: the download streamed into its temporary copy, byte progress posted to
// the window's loop (on its own thread here, as the main thread would be).
void BM_UpdateDownloadWithProgress(benchmark::State& state) {
  Fixture& f = fixture();
  auto context = std::make_shared<zavro::UpdateContext>();
  context->admin = std::make_shared<zavro::AdminPrefs>();
  auto mainLoop = zavro::EventRunLoop::create();
  CountingStatus window;
  auto port = zavro::UpdaterStatusPort::create();
  port->attach(mainLoop, &window);
  std::thread mainThread([&] { mainLoop->run(); });
  zavro::UpdaterStatusProxy proxy(port);
  const std::string out = f.dir + "/ours.bin";
  for (auto _ : state) {
    zavro::VersionFile file(context);
    int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const zavro::Download got = file.downloadFileToDescriptor("file.bin", f.server->base(), &proxy, fd);
    const bool received = got.body.ok() && got.status == 200;
    ::close(fd);
    if (!received) {
      state.SkipWithError("download failed");
      break;
    }
  }
  // The last progress message reaches the window before the loop stops.
  while (window.received.load() < state.iterations() * kFileBytes && port->isValid()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  port->invalidate();
  mainLoop->stop();
  mainThread.join();
  struct stat st {};
  ::stat(out.c_str(), &st);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
  state.counters["file_ok"] = static_cast<size_t>(st.st_size) == kFileBytes ? 1 : 0;
  state.counters["progress_ok"] = window.received.load() == state.iterations() * kFileBytes ? 1 : 0;
}
BENCHMARK(BM_UpdateDownloadWithProgress)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlDashO(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string out = f.dir + "/curl.bin";
  for (auto _ : state) {
    int status = zavro::Process::run("curl", {"-s", "-o", out, f.server->base() + "/file.bin"});
    if (status != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CurlDashO)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
