// Fuzzes the archive check run before unpacking: any bytes, never a read outside them, a verdict that
// always carries its reason when it refuses, and the same verdict whether the archive is in memory or
// read from a file a header at a time (as the tool reads it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "TarCheck.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view archive(reinterpret_cast<const char*>(data), size);
  zavro::updater::TarCheckResult result = zavro::updater::checkTarArchive(archive);
  check(result.ok == result.problem.empty());  // a refusal always says why, an acceptance never does

  static const int file = ::memfd_create("fuzz-tar", MFD_CLOEXEC);
  check(file >= 0);
  check(::ftruncate(file, 0) == 0);
  check(::pwrite(file, data, size, 0) == static_cast<ssize_t>(size));
  zavro::updater::TarCheckResult fromFile = zavro::updater::checkTarArchiveFile(file);
  check(fromFile.ok == result.ok);
  check(fromFile.problem == result.problem);
  return 0;
}
