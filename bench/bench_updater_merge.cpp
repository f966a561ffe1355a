// Measures the updater's phonebook merge (a delta into a large phonebook) against cp of the same phonebook,
// both as processes in the same run, and prints the ratio.
//   bench_updater_merge [phonebook-lines=1000000] [delta-lines=10000] [rounds=5]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Process.h"

namespace {

// A phonebook line of realistic width (about 170 bytes, 27 fields) already in phonebook order when
// generated with rising numbers.
std::string line(long n, long popId) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "C%03ld,R%03ld,City %06ld,\"Point of presence %ld\",4,%ld,1,%03ld,555%07ld,56000,V.90,0,%ld.%ld,"
                "Mac_script,A,B,,,x,y,\"comment text\",0,0,0,0,%ld,end",
                n / 100000, n / 1000 % 100, n, n, popId, n % 1000, n % 10000000, n % 90, n % 10, n % 7);
  return buffer;
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // user + system time of the child processes: what a busy machine does not inflate
};

double childCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Timing measure(const std::function<void()>& f) {
  const double cpuBefore = childCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  f();
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = childCpuSeconds() - cpuBefore;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long deltaLines = argc > 2 ? std::atol(argv[2]) : 10000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  char templ[] = "/tmp/zavro-bench-merge-XXXXXX";
  if (::mkdtemp(templ) == nullptr) {
    return 1;
  }
  const std::string root = templ;
  const std::string master = root + "/master.txt";
  {
    std::ofstream out(master, std::ios::binary);
    out << "#VER 41\n";
    for (long n = 0; n < lines; ++n) {
      out << line(n * 2, n * 2) << '\n';  // even numbers: the delta adds odd ones in between
    }
    std::ofstream delta(root + "/delta", std::ios::binary);
    delta << "#VER 42\n";
    const long step = std::max(1L, lines / std::max(1L, deltaLines / 2));
    for (long n = 0; n < deltaLines / 2; ++n) {
      delta << "D," << (n * step * 2) << '\n';
    }
    for (long n = 0; n < deltaLines / 2; ++n) {
      delta << "A," << line(n * step * 2 + 1, n * step * 2 + 1) << '\n';
    }
  }
  const auto size = std::filesystem::file_size(master);
  const std::string pbook = root + "/pbook.txt";
  const std::string copy = root + "/copy.txt";

  std::vector<double> merge;
  std::vector<double> cp;
  std::vector<double> mergeCpu;
  std::vector<double> cpCpu;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    // The merge replaces pbook.txt by a new file, so a second name for the master is a fresh base.
    ::unlink(pbook.c_str());
    if (::link(master.c_str(), pbook.c_str()) != 0) {
      return 1;
    }
    Timing m = measure([&] {
      failures +=
          zavro::Process::run(ZAVRO_UPDATER_PATH, {"-z", "-u", "-v", "42", "-s", root + "/delta", "-d", pbook}) != 0;
    });
    merge.push_back(m.wall);
    mergeCpu.push_back(m.cpu);
    ::unlink(copy.c_str());
    Timing c = measure([&] { failures += zavro::Process::run("/bin/cp", {master, copy}) != 0; });
    cp.push_back(c.wall);
    cpCpu.push_back(c.cpu);
  }
  const double m = median(merge);
  const double c = median(cp);
  const double mc = median(mergeCpu);
  const double cc = median(cpCpu);
  std::printf("phonebook %ld lines (%.1f MB), delta %ld lines, %d rounds (medians)\n", lines, size / 1e6, deltaLines,
              rounds);
  std::printf("             wall              cpu (user+system)\n");
  std::printf("updater -u:  %.3f s %5.0f MB/s  %.3f s\n", m, size / 1e6 / m, mc);
  std::printf("cp:          %.3f s %5.0f MB/s  %.3f s\n", c, size / 1e6 / c, cc);
  std::printf("ratio:       %.2fx             %.2fx%s\n", m / c, cc > 0 ? mc / cc : 0.0,
              failures ? "  (some runs failed)" : "");
  std::filesystem::remove_all(root);
  return failures ? 1 : 0;
}
