// Fuzzes the task authenticator's line reader and the challenger's side of the handshake, which a tool
// that may run with raised rights reads from whoever started it: any bytes come back as lines without
// their line feeds, none longer than the line buffer, nothing lost or added, and no input the peer could
// have written without seeing the challenge is ever taken as the answer.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/ZavroTaskAuthenticator.h"

using zavro::ZavroTaskAuthenticator;
using zavro::fuzz::check;

namespace {

// A descriptor reading `bytes` from their start.
int inputOf(const uint8_t* data, size_t size) {
  static const int file = ::memfd_create("fuzz-handshake", MFD_CLOEXEC);
  check(file >= 0);
  check(::ftruncate(file, 0) == 0);
  check(::pwrite(file, data, size, 0) == static_cast<ssize_t>(size));
  check(::lseek(file, 0, SEEK_SET) == 0);
  return file;
}

int nowhere() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  check(fd >= 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    ZavroTaskAuthenticator reader;
    check(reader.setupIOWithDescriptors(inputOf(data, size), nowhere()));
    std::string joined;
    size_t lines = 0;
    while (auto line = reader.readLine()) {
      check(line->size() < ZavroTaskAuthenticator::kLineBufferSize);
      check(line->find('\n') == std::string::npos);
      joined += *line;
      ++lines;
      check(lines <= size);  // every line takes at least one byte of input
    }
    // The input without its line feeds, in order.
    std::string expected;
    for (char c : input) {
      if (c != '\n') {
        expected.push_back(c);
      }
    }
    check(joined == expected);
  }
  {
    ZavroTaskAuthenticator challenger;
    check(challenger.setupIOWithDescriptors(inputOf(data, size), nowhere()));
    check(!challenger.challengerDialog());
  }
  return 0;
}
