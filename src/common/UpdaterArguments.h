// The updater tool's command line: one table of its flags, shared by the program that builds the
// command line and the tool that parses it, so the two cannot drift apart.
//
// The wire is fixed: an installed tool and a newer application (or the reverse) must agree. Flags go
// out in the table's order, each value in the argument after its flag ("-s SRC -d DST -v 13 -b -g").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zavro {

// A tool that refuses a signed install says why in one line on its standard output, after the handshake
// (which is all that goes there before it): this prefix, then the reason. The application reports that
// reason rather than guessing one from the exit status.
inline constexpr char kUpdaterRefusalPrefix[] = "refused: ";

struct UpdaterArguments {
  std::string source;                    // -s the downloaded file
  std::string destination;               // -d the file (or folder) to install to
  std::optional<std::uint32_t> version;  // -v the version a merged phonebook is stamped with
  bool backup = false;                   // -b keep the old file as a backup
  bool gzipped = false;                  // -g the source is gzip-compressed
  bool tarred = false;                   // -t the source is a tar archive
  bool merge = false;                    // -u the source is a delta merged into the destination
  bool encrypt = false;                  // -e install the file scrambled
  bool privileged = false;               // -i give the installed program set-ID rights
  bool executable = false;               // -x make the installed file executable
  bool clean = false;                    // -k remove the backups below the destination
  bool fixPermissions = false;           // -p give the destination tree its owner and modes
  bool skipHandshake = false;            // -z no handshake with the program that started the tool
  // -m the most a decompressed source may hold, in MiB (the tool's default, 256, when not given). Last on
  // the wire, and sent only when it differs from the default, so that an older tool is never given it.
  std::optional<std::uint32_t> maxMegabytes;
  // Signed installs, after -m and sent only when the installation trusts an update key (an older tool is
  // never given them). The tool verifies the source against its signature and takes where it goes, how it
  // is unpacked and its execute and set-ID bits from the named record of a version file whose own
  // signature verifies; it records the installed record in the installation's copy of that version file.
  std::string sourceSignature;   // -S the source's .minisig
  std::string versionFile;       // -V the version file as served
  std::string versionSignature;  // -W the version file's .minisig
  std::string recordName;        // -r the record's file name (its first field)

  bool operator==(const UpdaterArguments&) const = default;
};

// The command line for `arguments`, without the program name.
std::vector<std::string> updaterArgv(const UpdaterArguments& arguments);

struct ParsedUpdaterArguments {
  bool ok() const { return error.empty(); }
  UpdaterArguments arguments;
  // Empty when parsed; else what was refused ("unknown flag '-q'", "-v needs a value", ...).
  std::string error;
};

// Parses a command line without the program name by the short-option parser's rules (grouped flags,
// a value in the flag's word or the next one, "--" ends the flags, other words are passed over, the
// last of a repeated flag wins). Refuses an unknown flag, a flag without its value, and a version that
// is not a plain decimal number of at most 32 bits.
[[nodiscard]] ParsedUpdaterArguments parseUpdaterArguments(const std::vector<std::string>& argv);

}  // namespace zavro
