// Fuzzes the version-file reader and writer: what is written back reads back to the same text, a record
// counted safe to install never names a place outside the installation directory, and a record fit to
// install becomes an updater command line that the tool reads back as it was meant (a NUL or another
// control character in a name would be cut or mangled on the way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/UpdaterArguments.h"
#include "settings/AdminPrefs.h"
#include "update/VersionFile.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::shared_ptr<const zavro::UpdateContext> context() {
  static auto shared = [] {
    auto c = std::make_shared<zavro::UpdateContext>();
    c->admin = std::make_shared<zavro::AdminPrefs>();
    return std::shared_ptr<const zavro::UpdateContext>(c);
  }();
  return shared;
}

std::string written(std::string_view text) {
  zavro::VersionFile file(context());
  file.loadFromData(text);
  std::string data;
  file.writeToData(data);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  zavro::VersionFile file(context());
  file.loadFromData(input);
  for (int i = 0; i < file.getRecordCount(); ++i) {
    const zavro::VersionRecord& record = *file.getRecordAtIndex(i);
    const std::string local = record.localLocation();
    if (record.hasSafeLocalLocation()) {
      check(!local.empty() && local[0] != '/');
      check(local != ".." && local.rfind("../", 0) != 0 && local.find("/../") == std::string::npos);
      check(local.size() < 3 || local.compare(local.size() - 3, 3, "/..") != 0);
    }
    if (record.problem().empty() && record.hasSafeLocalLocation()) {
      // What the update session hands the tool for this record.
      zavro::UpdaterArguments arguments;
      arguments.source = "/tmp/zavro-update/" + record.fileLeafName();
      arguments.destination = "/opt/zavro/" + local;
      arguments.gzipped = record.isGzipped();
      arguments.tarred = record.isTarred();
      arguments.encrypt = record.needsEncryption();
      arguments.executable = record.isExecutable();
      arguments.version = record.majorVersion();
      // Words pass through exec as C strings: each ends at its first NUL.
      std::vector<std::string> argv = zavro::updaterArgv(arguments);
      for (auto& word : argv) {
        word = word.substr(0, word.find('\0'));
      }
      const zavro::ParsedUpdaterArguments parsed = zavro::parseUpdaterArguments(argv);
      check(parsed.ok());
      check(parsed.arguments == arguments);
    }
    uint32_t current = 0;
    (void)file.recordRequiresUpdate(record, current);
    (void)record.serverLocation();
  }
  // The first write settles blanks, numbers and quoting; from then on the text is a fixed point.
  const std::string once = written(input);
  const std::string twice = written(once);
  check(written(twice) == twice);
  return 0;
}
