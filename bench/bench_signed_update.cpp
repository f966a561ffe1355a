// What signing costs an update: a 150 MB file downloaded from a loopback server and installed by the real
// updater, and a delta merged into a 1M-line phonebook, each signed (the signature fetched and its key and
// trusted comment checked by the application, the bytes verified by the tool on its private copy as it
// makes it) against the same run unsigned.
// Keys are made for the run with the minisign program. Prints medians and the signed/unsigned ratios.
//   bench_signed_update [rounds=5] [phonebook-lines=1000000] [delta-lines=10000] [link-MB/s=0]
// With a link rate the server sends no faster than that (0: as fast as loopback goes, where the download is a
// memory copy and the signature's hash competes with it for the processors).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "common/UpdateSignature.h"
#include "runtime/Process.h"
#include "runtime/SafeFiles.h"
#include "settings/AdminPrefs.h"
#include "update/VersionFile.h"

namespace {

constexpr size_t kFileBytes = 150u * 1024 * 1024;

// Serves the files of a folder to every GET, straight from the page cache (sendfile).
class TreeServer {
 public:
  explicit TreeServer(std::string root, double bytesPerSecond)
      : mRoot(std::move(root)),
        mBytesPerSecond(bytesPerSecond),
        mListener([this](int client, const std::atomic<bool>&) { serve(client); }) {}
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
    // "GET /srv/<name> HTTP/1.1"
    const size_t start = head.find("/srv/") + 5;
    const std::string name = head.substr(start, head.find(' ', start) - start);
    int file = ::open((mRoot + "/" + name).c_str(), O_RDONLY);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0) {
      const std::string missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      (void)::write(client, missing.data(), missing.size());
    } else {
      std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n\r\n";
      (void)::write(client, answer.data(), answer.size());
      off_t offset = 0;
      const auto start = std::chrono::steady_clock::now();
      // Paced in slices of 256 KiB where a link rate is given.
      const off_t slice = mBytesPerSecond > 0 ? off_t{1} << 18 : st.st_size;
      while (offset < st.st_size) {
        if (::sendfile(client, file, &offset, static_cast<size_t>(std::min(slice, st.st_size - offset))) <= 0) break;
        if (mBytesPerSecond > 0) {
          std::this_thread::sleep_until(start + std::chrono::duration<double>(offset / mBytesPerSecond));
        }
      }
    }
    if (file >= 0) ::close(file);
    ::shutdown(client, SHUT_WR);
    while (::read(client, request, sizeof request) > 0) {
    }
    ::close(client);
  }

  std::string mRoot;
  double mBytesPerSecond;
  LoopbackListener mListener;  // last: its threads use mRoot until it has joined them
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds(const std::function<bool()>& f, int& failures) {
  auto start = std::chrono::steady_clock::now();
  failures += f() ? 0 : 1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A phonebook line of realistic width, in phonebook order for rising numbers (as bench_updater_merge).
std::string line(long n, long popId) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "C%03ld,R%03ld,City %06ld,\"Point of presence %ld\",4,%ld,1,%03ld,555%07ld,56000,V.90,0,%ld.%ld,"
                "Mac_script,A,B,,,x,y,\"comment text\",0,0,0,0,%ld,end",
                n / 100000, n / 1000 % 100, n, n, popId, n % 1000, n % 10000000, n % 90, n % 10, n % 7);
  return buffer;
}

// The application's early check, as the update session makes it: the signature's key, global signature
// and trusted comment (the bytes are the tool's to verify).
bool applicationCheck(const std::string& signature, const std::vector<zavro::MinisignPublicKey>& keys,
                      const std::string& path, std::uint32_t version) {
  auto text = zavro::readFileFollowingLinks(signature, zavro::kMaxSignatureFileBytes);
  if (!text) {
    return false;
  }
  auto comment = zavro::verifySignatureComment(signature, *text, keys);
  if (!comment) {
    return false;
  }
  auto claim = zavro::parseUpdateClaim(*comment);
  return claim && zavro::checkUpdateClaim(*claim, {path, version, 0}, 0, 0).ok();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
  const long deltaLines = argc > 3 ? std::atol(argv[3]) : 10000;
  const double linkMBps = argc > 4 ? std::atof(argv[4]) : 0.0;
  char templ[] = "/tmp/zavro-bench-signed-XXXXXX";
  if (::mkdtemp(templ) == nullptr) {
    return 1;
  }
  const std::string root = templ;
  const std::string served = root + "/served";
  const std::string inst = root + "/inst";
  std::filesystem::create_directories(served + "/ver.macx");
  std::filesystem::create_directories(served + "/pb");
  std::filesystem::create_directories(inst + "/SharedSupport");
  std::filesystem::create_directories(inst + "/Configuration");
  // The tool inside the installation it serves: that is where it finds the keys and the version files.
  const std::string tool = inst + "/SharedSupport/updater";
  std::filesystem::copy_file(ZAVRO_UPDATER_PATH, tool);
  const std::string key = root + "/bench.key";
  if (!shell("minisign -G -W -p " + inst + "/Configuration/update-keys.pub -s " + key)) {
    std::fprintf(stderr, "bench_signed_update: minisign is needed (scripts/install-deps installs it)\n");
    return 1;
  }
  auto keys = zavro::readTrustedKeys(inst + "/Configuration/update-keys.pub");
  if (!keys) {
    return 1;
  }
  auto sign = [&](const std::string& file, const std::string& comment) {
    return shell("minisign -S -s " + key + " -m " + file + " -t '" + comment + "'");
  };

  // The served tree: a 150 MB file and a phonebook delta, listed by a version file, all signed.
  {
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7919) % 26);
    std::ofstream(served + "/big.bin", std::ios::binary) << bytes;
    std::ofstream(served + "/ver.macx/global.ver")
        << "big.bin,,2,0,0,,Configuration,0,0,0.0,0\npbook.txt,p,42,0,0,pb,Configuration,0,0,0.0,0\n";
    std::ofstream master(root + "/master.txt", std::ios::binary);
    master << "#VER 41\n";
    for (long n = 0; n < lines; ++n) master << line(n * 2, n * 2) << '\n';
    std::ofstream delta(served + "/pb/pbook.txt.41", std::ios::binary);
    delta << "#VER 42\n";
    const long step = std::max(1L, lines / std::max(1L, deltaLines / 2));
    for (long n = 0; n < deltaLines / 2; ++n) delta << "D," << (n * step * 2) << '\n';
    for (long n = 0; n < deltaLines / 2; ++n) delta << "A," << line(n * step * 2 + 1, n * step * 2 + 1) << '\n';
  }
  if (!sign(served + "/big.bin", "zavro-update version=2.0 path=Configuration/big.bin") ||
      !sign(served + "/pb/pbook.txt.41", "zavro-update version=42.0 path=Configuration/pbook.txt") ||
      !sign(served + "/ver.macx/global.ver", "zavro-update version=0.0 path=Configuration/global.ver")) {
    return 1;
  }
  TreeServer server(served, linkMBps * 1e6);
  auto context = std::make_shared<zavro::UpdateContext>();
  context->admin = std::make_shared<zavro::AdminPrefs>();
  const std::string downloaded = root + "/dl.bin";
  // As a session downloads: into a file as it arrives.
  auto download = [&](const std::string& name, const std::string& to) {
    zavro::VersionFile file(context);
    int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto got = file.downloadFileToDescriptor(name, server.base(), nullptr, fd);
    ::close(fd);
    return got.body.ok();
  };
  const std::vector<std::string> signedArgs = {"-V", served + "/ver.macx/global.ver", "-W",
                                               served + "/ver.macx/global.ver.minisig"};
  const std::string destination = inst + "/Configuration/big.bin";
  const std::string pbook = inst + "/Configuration/pbook.txt";

  std::vector<double> plainDownload, signedDownload, plainMerge, signedMerge, plainTool, signedTool;
  // The tool's share of a download's time: the run of the tool alone.
  auto timedTool = [&](const std::vector<std::string>& args, std::vector<double>& into) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = zavro::Process::run(tool, args) == 0;
    into.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return ok;
  };
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    ::unlink(destination.c_str());
    ::unlink((inst + "/Configuration/global.ver").c_str());
    plainDownload.push_back(seconds(
        [&] {
          return download("big.bin", downloaded) &&
                 timedTool({"-z", "-s", downloaded, "-d", destination, "-v", "2", "-b"}, plainTool);
        },
        failures));
    ::unlink(destination.c_str());
    ::unlink((inst + "/Configuration/global.ver").c_str());
    signedDownload.push_back(seconds(
        [&] {
          std::vector<std::string> args = {"-z", "-s",     downloaded, "-d", destination,
                                           "-v", "2",      "-b",       "-S", downloaded + ".minisig",
                                           "-r", "big.bin"};
          args.insert(args.end(), signedArgs.begin(), signedArgs.end());
          return download("big.bin", downloaded) && download("big.bin.minisig", downloaded + ".minisig") &&
                 applicationCheck(downloaded + ".minisig", *keys, "Configuration/big.bin", 2) &&
                 timedTool(args, signedTool);
        },
        failures));

    // The merge replaces pbook.txt by a new file, so a second name for the master is a fresh base.
    const std::string delta = served + "/pb/pbook.txt.41";
    ::unlink(pbook.c_str());
    std::filesystem::create_hard_link(root + "/master.txt", pbook);
    plainMerge.push_back(seconds(
        [&] {
          return zavro::Process::run(tool, {"-z", "-u", "-v", "42", "-b", "-s", delta, "-d", pbook}) == 0;
        },
        failures));
    ::unlink(pbook.c_str());
    ::unlink((pbook + ".bak").c_str());
    ::unlink((inst + "/Configuration/global.ver").c_str());
    std::filesystem::create_hard_link(root + "/master.txt", pbook);
    signedMerge.push_back(seconds(
        [&] {
          std::vector<std::string> args = {
              "-z", "-u", "-v", "42", "-b", "-s", delta, "-d", pbook, "-S", delta + ".minisig", "-r", "pbook.txt"};
          args.insert(args.end(), signedArgs.begin(), signedArgs.end());
          return applicationCheck(delta + ".minisig", *keys, "Configuration/pbook.txt", 42) &&
                 zavro::Process::run(tool, args) == 0;
        },
        failures));
    ::unlink((pbook + ".bak").c_str());
  }
  const double pd = median(plainDownload), sd = median(signedDownload);
  const double pm = median(plainMerge), sm = median(signedMerge);
  std::printf("%d rounds (medians, wall time)%s\n", rounds,
              linkMBps > 0 ? (", link " + std::to_string(static_cast<int>(linkMBps)) + " MB/s").c_str() : "");
  std::printf("150 MB download + install:  unsigned %.3f s  signed %.3f s  ratio %.3f\n", pd, sd, sd / pd);
  std::printf("  of which the tool:        unsigned %.3f s  signed %.3f s\n", median(plainTool), median(signedTool));
  std::printf("%ld-line phonebook merge:  unsigned %.3f s  signed %.3f s  ratio %.3f%s\n", lines, pm, sm, sm / pm,
              failures ? "  (some runs failed)" : "");
  std::filesystem::remove_all(root);
  return failures ? 1 : 0;
}
