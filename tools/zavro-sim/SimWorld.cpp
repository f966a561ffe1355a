// zavro-sim's servers: the probe site and control pages, the gateways, the update tree and the SQM collector.
#include "SimWorld.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "Hotspots.h"
#include "runtime/SafeFiles.h"

namespace zavro::sim {

namespace {

constexpr const char* kHost = "127.0.0.1";
const char* const kPortNames[kPortCount] = {"probe", "GI", "WY", "WY-login", "NX", "IT", "updates", "sqm"};

constexpr const char* kOrdinaryPage =
    "<html><head><title>Zavro Sim</title></head><body><h1>Zavro Sim</h1><p>The open internet: this page is "
    "what a traveller sees once logged in.</p></body></html>\n";

// The file below `root` that a request path names; empty for a path that leaves the tree, is not a
// regular file, or cannot be resolved.
std::optional<std::filesystem::path> fileUnder(const std::string& root, const std::string& requestPath) {
  namespace fs = std::filesystem;
  if (root.empty() || requestPath.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  fs::path relative;
  for (const auto& piece : fs::path(requestPath).relative_path()) {
    if (piece == ".." || piece == ".") {
      return std::nullopt;
    }
    relative /= piece;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) {
    return std::nullopt;
  }
  const fs::path file = fs::canonical(base / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  // A link inside the tree must not lead out of it.
  auto [baseEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (baseEnd != base.end()) {
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
  return readFileFollowingLinks(path.string());
}

// Connections waiting to be accepted (the library's own listen queue holds only five: a burst of idle
// connections left the next client's handshake to the kernel's retransmission back-off).
constexpr int kListenBacklog = 1024;
// How long a connection may keep its worker while the client sends nothing, per read and between requests.
constexpr auto kIdleLimit = std::chrono::seconds(5);
// Workers per server, made as connections need them: a connection that sends nothing holds up only its own.
constexpr std::size_t kMaxWorkers = 1024;

// The library's task queue with workers made on demand: every connection is taken at once while there
// are fewer than kMaxWorkers, instead of waiting behind idle ones for a fixed few workers. A worker, once
// made, stays until shutdown.
class OnDemandPool : public httplib::TaskQueue {
 public:
  OnDemandPool() = default;
  OnDemandPool(const OnDemandPool&) = delete;
  OnDemandPool& operator=(const OnDemandPool&) = delete;
  ~OnDemandPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mMutex);
    mJobs.push_back(std::move(job));
    // Idle workers that were woken still count as idle until they take a job, so this compares like
    // with like.
    if (mJobs.size() > mIdle && mWorkers.size() < kMaxWorkers) {
      mWorkers.emplace_back([this] { work(); });
    } else {
      mWake.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mWake.notify_all();
    for (auto& worker : mWorkers) {
      if (worker.joinable()) {
        worker.join();
      }
    }
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mMutex);
        ++mIdle;
        mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
        --mIdle;
        if (mJobs.empty()) {
          return;  // stopping, with nothing left to do
        }
        job = std::move(mJobs.front());
        mJobs.pop_front();
      }
      job();
    }
  }

  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<std::function<void()>> mJobs;
  std::vector<std::thread> mWorkers;  // only added to under mMutex; joined by shutdown()
  std::size_t mIdle = 0;
  bool mStopping = false;
};

}  // namespace

struct SimWorld::Impl {
  SimOptions options;
  std::unique_ptr<httplib::Server> servers[kPortCount];
  int ports[kPortCount] = {};
  int listenSockets[kPortCount] = {};  // as bound, for the listen queue (-1 until then)
  std::unique_ptr<Hotspots> hotspots;
  std::vector<std::thread> threads;
  std::mutex logMutex;
  FILE* log = nullptr;
  std::mutex sqmMutex;

  std::string http(SimPort which) const { return "http://127.0.0.1:" + std::to_string(ports[which]); }

  void logRequest(const char* server, const httplib::Request& request, const httplib::Response& response) {
    std::lock_guard lock(logMutex);
    if (log != nullptr) {
      std::fprintf(log, "zavro-sim: %s %s %s %d\n", server, request.method.c_str(), request.path.c_str(),
                   response.status);
      std::fflush(log);
    }
  }

  void serveProbe(httplib::Server& server, SimWorld& world);
  void serveUpdates(httplib::Server& server);
  void serveSqm(httplib::Server& server);
};

SimWorld::SimWorld(SimOptions options) : mImpl(std::make_unique<Impl>()) {
  mImpl->options = std::move(options);
}

SimWorld::~SimWorld() {
  stop();
  if (mImpl->log != nullptr && mImpl->log != stderr) {
    std::fclose(mImpl->log);
  }
}

int SimWorld::port(SimPort which) const {
  return mImpl->ports[which];
}

Result<void> SimWorld::start() {
  Impl& impl = *mImpl;
  const SimOptions& options = impl.options;
  if (options.network != kOpenNetwork &&
      std::find(kHotspotCodes.begin(), kHotspotCodes.end(), options.network) == kHotspotCodes.end()) {
    return fail(ErrorKind::InvalidInput, "unknown hotspot '" + options.network + "' (GI, WY, NX, IT or open)");
  }
  if (!options.logFile.empty()) {
    impl.log = options.logFile == "-" ? stderr : std::fopen(options.logFile.c_str(), "a");
    if (impl.log == nullptr) {
      return fail(ErrorKind::IO, options.logFile + ": cannot open the log");
    }
  }

  // No operator login server without a certificate.
  if (!options.tlsCertificate.empty() || !options.tlsKey.empty()) {
    auto secure = std::make_unique<httplib::SSLServer>(options.tlsCertificate.c_str(), options.tlsKey.c_str());
    if (!secure->is_valid()) {
      return fail(ErrorKind::InvalidInput,
                  "cannot use the certificate " + options.tlsCertificate + " and key " + options.tlsKey);
    }
    impl.servers[kWYLoginPort] = std::move(secure);
  }
  std::fill(std::begin(impl.listenSockets), std::end(impl.listenSockets), -1);
  // The servers, each bound before anything is served, so that the addresses are known to every handler.
  for (int i = 0; i < kPortCount; ++i) {
    if (i != kWYLoginPort) {
      impl.servers[i] = std::make_unique<httplib::Server>();
    } else if (!impl.servers[i]) {
      continue;
    }
    httplib::Server& server = *impl.servers[i];
    server.new_task_queue = [] { return new OnDemandPool; };
    server.set_read_timeout(kIdleLimit);
    server.set_keep_alive_timeout(kIdleLimit.count());
    // Address reuse for a quick restart, but no port sharing: a second world on the same ports must fail to
    // start rather than take half of the first one's requests. The socket is kept to widen its queue.
    int* listening = &impl.listenSockets[i];
    server.set_socket_options([listening](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      *listening = socket;
    });
    server.set_payload_max_length(16U << 20);
    const char* name = kPortNames[i];
    server.set_logger([&impl, name](const httplib::Request& request, const httplib::Response& response) {
      impl.logRequest(name, request, response);
    });
    if (options.basePort == 0) {
      impl.ports[i] = server.bind_to_any_port(kHost);
    } else {
      impl.ports[i] = server.bind_to_port(kHost, options.basePort + i) ? options.basePort + i : -1;
    }
    if (impl.ports[i] > 0 && impl.listenSockets[i] >= 0) {
      ::listen(impl.listenSockets[i], kListenBacklog);  // a socket already listening takes the new length
    }
    if (impl.ports[i] <= 0) {
      std::string error = std::string(kHost) + ":" +
                          (options.basePort == 0 ? "any port" : std::to_string(options.basePort + i)) +
                          ": cannot listen for the " + name + " server";
      impl.ports[i] = 0;
      impl.servers[i].reset();
      serve();  // and stop at once: a bound server lets its socket go only when it stops listening
      stop();
      return fail(ErrorKind::IO, error);
    }
  }

  Hotspots::Addresses addresses;
  addresses.probe = "http://localhost:" + std::to_string(impl.ports[kProbePort]);
  addresses.gi = impl.http(kGIPort);
  addresses.wy = impl.http(kWYPort);
  addresses.wyLogin = "https://127.0.0.1:" + std::to_string(impl.ports[kWYLoginPort]);
  addresses.nx = impl.http(kNXPort);
  addresses.it = impl.http(kITPort);
  impl.hotspots = std::make_unique<Hotspots>(options, addresses);
  impl.hotspots->installGI(*impl.servers[kGIPort]);
  impl.hotspots->installWY(*impl.servers[kWYPort], impl.servers[kWYLoginPort].get());
  impl.hotspots->installNX(*impl.servers[kNXPort]);
  impl.hotspots->installIT(*impl.servers[kITPort]);
  impl.serveProbe(*impl.servers[kProbePort], *this);
  impl.serveUpdates(*impl.servers[kUpdatePort]);
  impl.serveSqm(*impl.servers[kSqmPort]);

  serve();
  return {};
}

void SimWorld::serve() {
  Impl& impl = *mImpl;
  for (int i = 0; i < kPortCount; ++i) {
    if (impl.servers[i] && impl.ports[i] > 0) {
      httplib::Server* server = impl.servers[i].get();
      impl.threads.emplace_back([server] { server->listen_after_bind(); });
    }
  }
  // Stopping a server that has not begun to listen would not stop it: wait until every one runs.
  for (int i = 0; i < kPortCount; ++i) {
    for (int tries = 0; impl.servers[i] && impl.ports[i] > 0 && !impl.servers[i]->is_running() && tries < 5000;
         ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void SimWorld::stop() {
  for (auto& server : mImpl->servers) {
    if (server) {
      server->stop();
    }
  }
  for (auto& thread : mImpl->threads) {
    thread.join();
  }
  mImpl->threads.clear();
}

std::vector<std::pair<std::string, std::string>> SimWorld::addresses() const {
  const Impl& impl = *mImpl;
  std::vector<std::pair<std::string, std::string>> lines = {
      {"ProbeURL", "http://localhost:" + std::to_string(impl.ports[kProbePort])},
      {"Control", impl.http(kProbePort) + "/sim/"},
      {"Gateway-GI", impl.http(kGIPort)},
      {"Gateway-WY", impl.http(kWYPort)},
      {"Gateway-NX", impl.http(kNXPort)},
      {"Gateway-IT", impl.http(kITPort)},
  };
  if (impl.servers[kWYLoginPort]) {
    lines.emplace_back("WYLoginServer", "127.0.0.1:" + std::to_string(impl.ports[kWYLoginPort]));
  }
  lines.emplace_back("NXLogoutURL", impl.http(kNXPort) + "/usg/logout");
  lines.emplace_back("UpdateServer", impl.http(kUpdatePort) + "/");
  lines.emplace_back("SqmServer", "127.0.0.1:" + std::to_string(impl.ports[kSqmPort]) + "/sqm");
  return lines;
}

bool SimWorld::join(const std::string& network) {
  return mImpl->hotspots && mImpl->hotspots->join(network);
}

std::string SimWorld::state() const {
  return mImpl->hotspots ? mImpl->hotspots->state() : std::string();
}

void SimWorld::Impl::serveProbe(httplib::Server& server, SimWorld& world) {
  // The world's controls live beside the probe page and are never intercepted.
  server.Get("/sim/join", [&world](const httplib::Request& request, httplib::Response& response) {
    const std::string network = request.get_param_value("hotspot");
    if (!world.join(network)) {
      response.status = 400;
      response.set_content("unknown hotspot '" + network + "' (GI, WY, NX, IT or open)\n", "text/plain");
      return;
    }
    response.set_content(world.state(), "text/plain");
  });
  server.Get("/sim/state", [&world](const httplib::Request&, httplib::Response& response) {
    response.set_content(world.state(), "text/plain");
  });
  // Everything else is the internet, which the gateway of the traveller's network intercepts.
  auto internet = [this](const httplib::Request& request, httplib::Response& response) {
    if (request.path.rfind("/sim/", 0) == 0) {
      response.status = 404;
      return;
    }
    if (!hotspots->intercept(response)) {
      response.set_content(kOrdinaryPage, "text/html");
    }
  };
  server.Get(".*", internet);
  server.Post(".*", internet);
}

void SimWorld::Impl::serveUpdates(httplib::Server& server) {
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    if (!options.updateAuthorization.empty() &&
        request.get_header_value("Authorization") != options.updateAuthorization) {
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"Zavro Sim updates\"");
      return;
    }
    // A moved tree: every file below /moved/ is found at the same path without that prefix.
    constexpr std::string_view kMoved = "/moved/";
    if (request.path.rfind(kMoved, 0) == 0) {
      response.status = 302;
      response.set_header("Location", http(kUpdatePort) + "/" + request.path.substr(kMoved.size()));
      return;
    }
    auto file = fileUnder(options.updatesDir, request.path);
    auto bytes = file ? readWhole(*file) : std::nullopt;
    if (!bytes) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    response.set_content(*bytes, "application/octet-stream");
  });
}

void SimWorld::Impl::serveSqm(httplib::Server& server) {
  server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    if (!options.sqmFile.empty()) {
      std::lock_guard lock(sqmMutex);
      std::ofstream out(options.sqmFile, std::ios::binary | std::ios::app);
      out << request.body;
      if (!out.flush()) {
        response.status = 500;
        response.set_content("cannot store the data\n", "text/plain");
        return;
      }
    }
    response.set_content("OK\n", "text/plain");
  });
}

}  // namespace zavro::sim
