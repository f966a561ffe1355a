// PppFiles: the private folder of pppd files, written atomically with owner-only modes, and read back.
#include "platform/PppFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/TabFields.h"
#include "platform/ModemScripts.h"
#include "runtime/AtomicFile.h"
#include "runtime/Environment.h"
#include "runtime/SafeFiles.h"

namespace zavro {

namespace {

// Reads the whole file and retries interrupted reads. It returns true only when reading ends at
// end-of-file; on a read error it closes the descriptor and returns false, and out may then hold
// part of the file.
bool readWhole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  out.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ::close(fd);
      return n == 0;
    }
  }
}

// stat follows symbolic links, so a link to a regular file counts as a file.
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Must run before anything else changes errno, since strerror reads it at this point.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Creates the parents as needed (0700 for new ones) and the folder itself, then insists that the folder is a
// real directory of ours with no access for anyone else: a folder planted by another user, or a symbolic
// link to one, would expose the secrets.
Result<void> makePrivateFolder(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(ErrorKind::IO, systemError("cannot create", parent));
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(ErrorKind::IO, systemError("cannot create", folder));
  }
  struct stat st {};
  // lstat, not stat, so that a symbolic link at this path is seen as a link and refused rather
  // than followed.
  if (::lstat(folder.c_str(), &st) != 0) {
    return fail(ErrorKind::IO, systemError("cannot examine", folder));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return fail(ErrorKind::Permission, folder + " is not a folder owned by this user");
  }
  // A folder of ours that is too open is tightened to 0700 rather than rejected.
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(ErrorKind::IO, systemError("cannot make private", folder));
  }
  return {};
}

// Owner-only, replaced whole: a reader (pppd) never sees half a file.
Result<void> writeAtomically(const std::string& path, const std::string& bytes) {
  return writeFileAtomically(path, bytes, 0600);
}

// Newline and tab count as control characters; either one would split a line in the settings or
// options files.
bool hasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      return true;
    }
  }
  return false;
}

// Characters of a dial string: digits, letters (W, P, T modifiers), the usual punctuation of dial strings.
// Quotes, backslashes and carets would change the meaning of the chat script line the number goes into.
bool isDialable(const std::string& phone) {
  // For example "9,555-1234" passes and "555\"1" fails.
  static const std::string kPunctuation = " *#,;!@&+-.()/=$";
  for (unsigned char c : phone) {
    if (!std::isalnum(c) && kPunctuation.find(static_cast<char>(c)) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// For a command line that pppd hands to /bin/sh.
std::string shellQuote(const std::string& word) {
  // Wraps the word in single quotes and writes each quote inside it as '\''; for example it's
  // becomes 'it'\''s'.
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Prefers /usr/sbin/chat, then the first executable "chat" on PATH, and otherwise the bare name,
// left for the shell to look up. Empty PATH entries are skipped by the end > start test.
std::string chatProgram() {
  if (::access("/usr/sbin/chat", X_OK) == 0) {
    return "/usr/sbin/chat";
  }
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string dirs = path;
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) {
        end = dirs.size();
      }
      std::string candidate = dirs.substr(start, end - start) + "/chat";
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
      start = end + 1;
    }
  }
  return "chat";
}

std::string chatText(const PppSettings& s, const std::string& modemBody, const std::string& terminalBody) {
  std::string out = "# Dial script for chat, written by netconfig.\n";
  for (const char* abort : {"BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "ERROR"}) {
    out += std::string("ABORT \"") + abort + "\"\n";
  }
  out += "REPORT \"CONNECT\"\nTIMEOUT 15\n";
  // A modem script that uses \T dials by itself; one without it only prepares the modem for our dial.
  bool scriptDials = modemBody.find("\\T") != std::string::npos;
  if (s.modemScript.empty()) {
    out += "\"\" \"ATZ\"\n";
  } else {
    out += "# modem script " + s.modemScript + "\n";
    std::string body = modemBody;
    // Each \T becomes the phone number, and the search resumes after the inserted number; with
    // phone 5551234, "ATDT\T" becomes "ATDT5551234".
    for (size_t at = body.find("\\T"); at != std::string::npos; at = body.find("\\T", at + s.phone.size())) {
      body.replace(at, 2, s.phone);
    }
    out += body;
    if (!body.empty() && body.back() != '\n') {
      out += '\n';
    }
  }
  // When the script does not dial, ATX3 is sent unless waitToDial is set, then ATDP or ATDT with
  // the number, and CONNECT is awaited for up to 90 seconds.
  if (!scriptDials) {
    if (!s.waitToDial) {
      out += "OK \"ATX3\"\n";
    }
    out += std::string("OK \"ATD") + (s.pulse ? "P" : "T") + s.phone + "\"\n";
    out += "TIMEOUT 90\nCONNECT \"\\d\\c\"\n";
  }
  if (!s.terminalScript.empty()) {
    out += "# terminal script " + s.terminalScript + "\n" + terminalBody;
    if (!terminalBody.empty() && terminalBody.back() != '\n') {
      out += '\n';
    }
  }
  return out;
}

}  // namespace

PppFiles::PppFiles(std::string folder) : mFolder(std::move(folder)) {
  // Trailing slashes are stripped, but a lone "/" is kept.
  while (mFolder.size() > 1 && mFolder.back() == '/') {
    mFolder.pop_back();
  }
}

PppFiles PppFiles::forCurrentUser() {
  return PppFiles(Environment::current()->supportDir() + "/ppp");
}

// Wraps the value in double quotes and escapes its backslashes and double quotes; for example a"b
// becomes "a\"b", which optionWords reads back as a"b.
std::string PppFiles::quoteOption(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// Splits pppd-style option text into words. A # begins a comment only at the start of a word.
// Quotes group blanks into one word and are themselves dropped. A backslash turns n, t, r and s
// into newline, tab, return and space, and keeps any other character as it stands.
std::vector<std::string> PppFiles::optionWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') {
        ++i;
      }
      continue;
    }
    std::string word;
    char quote = 0;
    for (; i < text.size(); ++i) {
      char ch = text[i];
      if (quote == 0 && std::isspace(static_cast<unsigned char>(ch))) {
        break;
      }
      // A backslash at the very end of the text fails this test and is kept as a plain character.
      if (ch == '\\' && i + 1 < text.size()) {
        char next = text[++i];
        word += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
      } else if (quote != 0 && ch == quote) {
        quote = 0;
      } else if (quote == 0 && (ch == '"' || ch == '\'')) {
        quote = ch;
      } else {
        word += ch;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Checks every setting and reads both scripts before anything is written to disk.
Result<void> PppFiles::write(const PppSettings& s) const {
  if (s.device.empty()) {
    return fail(ErrorKind::InvalidInput, "no modem device");
  }
  if (hasControlCharacters(s.account) || hasControlCharacters(s.password)) {
    return fail(ErrorKind::InvalidInput, "the account or the password contains control characters");
  }
  if (s.phone.empty()) {
    return fail(ErrorKind::InvalidInput, "no phone number to dial");
  }
  if (!isDialable(s.phone)) {
    return fail(ErrorKind::InvalidInput, "the phone number '" + s.phone + "' contains characters a modem cannot dial");
  }
  if (hasControlCharacters(s.device) || hasControlCharacters(s.proxy)) {
    return fail(ErrorKind::InvalidInput, "the device or the proxy contains control characters");
  }
  std::string modemBody;
  if (!s.modemScript.empty() && !readWhole(s.modemScript, modemBody)) {
    return fail(ErrorKind::IO, systemError("cannot read the modem script", s.modemScript));
  }
  std::string terminalBody;
  if (!s.terminalScript.empty() && !readWhole(s.terminalScript, terminalBody)) {
    return fail(ErrorKind::IO, systemError("cannot read the terminal script", s.terminalScript));
  }
  // The folder is made only after the checks, so settings that are rejected leave nothing behind.
  if (auto made = makePrivateFolder(mFolder); !made) {
    return made;
  }

  // The password lives in a file of its own, which the options pull in through "file", so
  // removeSecrets() can delete it alone.
  std::string secrets =
      "# The dial-up password, read by pppd through the options file.\npassword " + quoteOption(s.password) + "\n";

  std::string settings = "# Dial-up settings written by netconfig.\n";
  auto field = [&settings](const std::string& key, const std::string& value) {
    settings += key + "\t" + escapeTabField(value) + "\n";
  };
  field("port", s.port);
  field("device", s.device);
  field("account", s.account);
  field("modem-script", s.modemScript);
  field("terminal-script", s.terminalScript);
  field("idle", std::to_string(s.idleSeconds));
  field("pulse", s.pulse ? "yes" : "no");
  field("wait-to-dial", s.waitToDial ? "yes" : "no");
  field("phone", s.phone);
  for (const auto& server : s.dnsServers) {
    field("dns", server);
  }
  field("proxy", s.proxy);

  // -v -s: chat's progress and verdict go to pppd's log, which the connection reads; -S: none of it to the
  // system log, where what chat sends (a calling card number or PIN in the dial string) has no place.
  std::string connect = chatProgram() + " -v -s -S -r " + shellQuote(reportFile()) + " -f " + shellQuote(chatScript());
  std::string options =
      "# pppd options written by netconfig; start the link with: pppd file " + optionsFile() + " nodetach\n";
  // The options set 115200 baud with hardware flow control and a lock file, and "maxfail 1" makes
  // pppd stop after one failed attempt.
  options += quoteOption(s.device) + "\n115200\nmodem\ncrtscts\nlock\nnoipdefault\ndefaultroute\nmaxfail 1\n";
  if (s.dnsServers.empty()) {
    options += "usepeerdns\n";
  }
  if (s.idleSeconds != 0) {
    options += "idle " + std::to_string(s.idleSeconds) + "\n";
  }
  options += "user " + quoteOption(s.account) + "\n";
  options += "connect " + quoteOption(connect) + "\n";
  options += "file " + quoteOption(secretsFile()) + "\n";

  // Each file is replaced whole, and the options file, which names the others, is written last.
  // Writing stops at the first failure, and the files already written stay.
  const std::pair<std::string, std::string> files[] = {
      {secretsFile(), secrets}, {chatScript(), chatText(s, modemBody, terminalBody)},
      {reportFile(), ""},       {settingsFile(), settings},
      {optionsFile(), options},
  };
  for (const auto& [path, bytes] : files) {
    if (auto written = writeAtomically(path, bytes); !written) {
      return written;
    }
  }
  return {};
}

// The settings file is required; comment lines, lines without a tab and unknown keys are skipped.
// The secrets file is optional, and without it the password stays empty.
Result<PppSettings> PppFiles::read() const {
  auto settingsText = readRegularFile(settingsFile());
  if (!settingsText) {
    return fail(settingsText.error().kind, systemError("cannot read", settingsFile()));
  }
  const std::string& text = *settingsText;
  PppSettings s;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    auto tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) {
      continue;
    }
    std::string key = line.substr(0, tab);
    std::string value = unescapeTabField(line.substr(tab + 1));
    if (key == "port") {
      s.port = value;
    } else if (key == "device") {
      s.device = value;
    } else if (key == "account") {
      s.account = value;
    } else if (key == "modem-script") {
      s.modemScript = value;
    } else if (key == "terminal-script") {
      s.terminalScript = value;
    } else if (key == "idle") {
      // strtoul gives 0 for text that is not a number.
      s.idleSeconds = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "pulse") {
      s.pulse = value == "yes";
    } else if (key == "wait-to-dial") {
      s.waitToDial = value == "yes";
    } else if (key == "phone") {
      s.phone = value;
    } else if (key == "dns") {
      s.dnsServers.push_back(value);
    } else if (key == "proxy") {
      s.proxy = value;
    }
  }
  if (auto secrets = readRegularFile(secretsFile())) {
    auto words = optionWords(*secrets);
    // When "password" appears more than once, the last value wins.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "password") {
        s.password = words[i + 1];
      }
    }
  }
  return s;
}

bool PppFiles::removeSecrets() const {
  // A secrets file that is already gone counts as success.
  return ::unlink(secretsFile().c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> PppFiles::pppdArguments(const std::string& peersDir) const {
  // The administrator's peers file may hold options pppd takes only from root's files (noauth).
  if (isFile(peersDir + "/" + kPppPeerName)) {
    return {"call", kPppPeerName, "file", optionsFile(), "nodetach"};
  }
  return {"file", optionsFile(), "nodetach"};
}

std::optional<std::string> PppFiles::connectSpeed() const {
  auto report = readRegularFile(reportFile());
  if (!report) {
    return std::nullopt;
  }
  return connectSpeedFromReport(*report);
}

// Takes the last CONNECT in the report, skips the blanks after it and returns the digits that
// follow; "CONNECT 33600/ARQ" gives "33600". A CONNECT with no digits gives an empty string, not
// nullopt.
std::optional<std::string> PppFiles::connectSpeedFromReport(const std::string& report) {
  auto at = report.rfind("CONNECT");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  size_t i = at + 7;
  while (i < report.size() && (report[i] == ' ' || report[i] == '\t')) {
    ++i;
  }
  size_t digits = i;
  while (digits < report.size() && std::isdigit(static_cast<unsigned char>(report[digits]))) {
    ++digits;
  }
  return report.substr(i, digits - i);
}

// An absolute path is returned unchecked. A bare name becomes /dev/name only when that is a
// character device, and names that contain a slash, and "." and "..", give nullopt.
std::optional<std::string> devicePathForPort(const std::string& port) {
  if (port.empty()) {
    return std::nullopt;
  }
  if (port[0] == '/') {
    return port;
  }
  if (port.find('/') == std::string::npos && port != "." && port != "..") {
    std::string dev = "/dev/" + port;
    struct stat st {};
    if (::stat(dev.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      return dev;
    }
  }
  return std::nullopt;
}

std::optional<std::string> modemScriptPath(const std::string& given) {
  if (given.empty()) {
    return std::nullopt;
  }
  if (isFile(given)) {
    return given;
  }
  // A path that is not an existing file is looked up in the shared ModemScripts by its last
  // component; "/old/place/Hayes" looks up "Hayes".
  if (auto file = ModemScripts::shared()->find(given.substr(given.find_last_of('/') + 1))) {
    return file->path;
  }
  return std::nullopt;
}

}  // namespace zavro
