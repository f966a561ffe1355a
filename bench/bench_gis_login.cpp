// A whole GI login (probe, 302, portal, post, pending, poll, success) against a loopback gateway with no
// delays: the GI plug-in's own time per login, and a plain libcurl client doing the same requests as the floor.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/PluginLoader.h"
#include "net/TransportDefaults.h"
#include "platform/ProxySettings.h"

namespace {

// Wraps a message element and its children in WISPAccessGatewayParam XML inside an HTML comment.
// The plain client only searches this body for substrings.
std::string page(const std::string& message, const std::string& children) {
  return "<html><!--\n<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<" + message +
         ">\n" + children + "</" + message + ">\n</WISPAccessGatewayParam>\n--></html>\n";
}

// Answers each connection with one scripted response and closes it, as an HTTP/1.0 gateway does.
class Gateway {
 public:
  // Binds to loopback with port 0 so the kernel picks a free port, which getsockname then reads
  // back. Unlike LoopbackListener, every connection is served on the accept thread itself.
  Gateway() {
    std::signal(SIGPIPE, SIG_IGN);
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(mFd, 64);
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    // mBase is set before the accept thread starts, because answer() reads it to build the
    // absolute Location and URL values.
    mBase = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    mAccept = std::thread([this] { acceptLoop(); });
  }
  // Shutting down the listening socket makes a blocked accept return an error. The loop then sees
  // mStop and ends, so the join can finish.
  ~Gateway() {
    mStop = true;
    ::shutdown(mFd, SHUT_RDWR);
    mAccept.join();
    ::close(mFd);
  }
  const std::string& base() const { return mBase; }

 private:
  void acceptLoop() {
    while (!mStop) {
      int client = ::accept(mFd, nullptr, nullptr);
      if (client < 0) {
        continue;
      }
      // Serving inline means a client that never finishes its request head holds up every later
      // accept.
      serve(client);  // one at a time: the clients send one request after the other
    }
  }
  // Scripts the whole login by path. /probe redirects to /portal, /portal names /login, /login
  // answers 201 with /poll and a delay of 0, and /poll answers 50 with a logoff URL. Any other
  // path gets 404.
  std::string answer(const std::string& path) const {
    auto ok = [](const std::string& body) {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    };
    if (path == "/probe") {
      return "HTTP/1.1 302 Found\r\nLocation: " + mBase + "/portal\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    if (path == "/portal") {
      return ok(page("Redirect",
                     "<AccessProcedure>1.0</AccessProcedure><AccessLocation>loc-1</AccessLocation>"
                     "<LocationName>Bench</LocationName><LoginURL>" +
                         mBase + "/login</LoginURL><AbortLoginURL>" + mBase +
                         "/abort</AbortLoginURL><MessageType>100</MessageType><ResponseCode>0</ResponseCode>"));
    }
    if (path == "/login") {
      return ok(page("AuthenticationReply",
                     "<MessageType>120</MessageType><ResponseCode>201</ResponseCode>"
                     "<LoginResultsURL>" +
                         mBase + "/poll</LoginResultsURL><Delay>0</Delay>"));
    }
    if (path == "/poll") {
      return ok(page("AuthenticationPollReply",
                     "<MessageType>140</MessageType><ResponseCode>50</ResponseCode>"
                     "<LogoffURL>" +
                         mBase + "/logoff</LogoffURL>"));
    }
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  void serve(int client) {
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    // Reads until the blank line that ends the head. A peer that closes first is closed without an
    // answer.
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(client);
        return;
      }
      request.append(buffer, static_cast<size_t>(n));
    }
    // Content-Length counts only if it appears inside the head, and the search is case-sensitive.
    // 16 is the length of "Content-Length: ".
    size_t length = 0;
    const size_t at = request.find("Content-Length: ");
    if (at != std::string::npos && at < headEnd) {
      length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
    }
    // Reads on until the head, the four bytes of the blank line and the body have all arrived. For
    // example, headEnd 200 and length 73 need 277 bytes. A short read stops early and the request
    // is answered as it is.
    while (request.size() < headEnd + 4 + length) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      request.append(buffer, static_cast<size_t>(n));
    }
    // The path runs from the first space to the next space or '?', so "GET /poll?x HTTP/1.0" gives
    // "/poll".
    const size_t space = request.find(' ');
    const size_t end = request.find_first_of(" ?", space + 1);
    const std::string reply = answer(request.substr(space + 1, end - space - 1));
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(client);
  }

  int mFd = -1;
  std::string mBase;
  std::atomic<bool> mStop{false};
  std::thread mAccept;
};

// A function-local static: one gateway for both benchmarks, started on first use and kept until
// exit.
Gateway& gateway() {
  static Gateway instance;
  return instance;
}

void BM_GISLoginThroughPlugin(benchmark::State& state) {
  zavro::TransportDefaults defaults;
  defaults.proxySettings = std::make_shared<zavro::FixedProxySettings>();  // direct, as on a hotspot
  zavro::TransportDefaults::setCurrent(defaults);
  // The plug-in comes from the staged PlugIns folder. If it fails to load, the benchmark is
  // skipped with the loader's reason.
  zavro::PluginLoadResult loaded = zavro::loadAuthenticator(std::string(ZAVRO_STAGE_DIR) + "/PlugIns", "GI",
                                                            zavro::AuthenticatorContext::configured());
  if (!loaded.loaded()) {
    state.SkipWithError(loaded.reason.c_str());
    return;
  }
  loaded.authenticator->setProbeURL(gateway().base() + "/probe");
  // Each iteration is one full login against the gateway. A nonzero result ends the run as an
  // error.
  for (auto _ : state) {
    if (loaded.authenticator->connectWithLogin("jo@corp", "secret") != 0) {
      state.SkipWithError("login failed");
      break;
    }
  }
}
BENCHMARK(BM_GISLoginThroughPlugin)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning the
// full count keeps curl from aborting the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The floor: the same four HTTP/1.0 exchanges with one reused easy handle and no message parsing beyond
// finding the next address.
void BM_GISLoginPlainCurl(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string makes libcurl use no proxy, even one set in environment variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZavroConnect");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  auto get = [&](const std::string& url) {
    body.clear();
    // The handle is reused and keeps its options between performs, so HTTPGET switches it back
    // from the POST made in the previous iteration.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    return curl_easy_perform(curl) == CURLE_OK;
  };
  const std::string form = "button=Login&UserName=jo%40corp&FNAME=0&OriginatingServer=x&Password=secret";
  for (auto _ : state) {
    bool ok = get(gateway().base() + "/probe");
    char* location = nullptr;
    // curl does not follow redirects here, so the 302's Location is read and fetched by a second
    // get. The handle owns that pointer, and it is copied into a std::string before the next
    // perform.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    ok = ok && location && get(location);
    ok = ok && body.find("<MessageType>100</MessageType>") != std::string::npos;
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, (gateway().base() + "/login").c_str());
    // libcurl does not copy POSTFIELDS, so form must outlive every perform, which it does. Setting
    // it also switches the request to POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    ok =
        ok && curl_easy_perform(curl) == CURLE_OK && body.find("<ResponseCode>201</ResponseCode>") != std::string::npos;
    // Each step runs only if the ones before it succeeded, so the first failure skips the rest and
    // ends the run.
    ok = ok && get(gateway().base() + "/poll") && body.find("<ResponseCode>50</ResponseCode>") != std::string::npos;
    if (!ok) {
      state.SkipWithError("plain login failed");
      break;
    }
  }
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_GISLoginPlainCurl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
