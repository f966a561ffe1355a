// updater: installs what an update downloaded, with raised rights only when the application started it.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SignedRecord.h"
#include "Updater.h"
#include "common/ZavroTaskAuthenticator.h"

#ifndef ZAVRO_ADMIN_GROUP
#define ZAVRO_ADMIN_GROUP "admin"
#endif

namespace {

std::string ownExecutable() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace zavro::updater;
  // The conventional questions are answered before anything else, with no rights used and no handshake.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("updater (ZavroConnect) %s\n", ZAVRO_VERSION);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(
        "Usage: updater [-s SOURCE] -d DESTINATION [-v VERSION] [-m MEGABYTES] [-bgtuexiz]\n"
        "               [-S SIGNATURE -V VERSION-FILE -W VERSION-FILE-SIGNATURE -r RECORD]\n"
        "       updater -d DIRECTORY -k|-p\n"
        "Installs the files of a ZavroConnect update; the application runs it. See updater(8).\n"
        "A command line it cannot use gets \"Bad argument\" and exit status 1, which is what the\n"
        "application reads; the other statuses are listed in updater(8).\n",
        stdout);
    return 0;
  }
  const zavro::ParsedUpdaterArguments parsed =
      zavro::parseUpdaterArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!parsed.ok()) {
    std::fputs("Bad argument\n", stderr);
    return kExitBadArgument;
  }
  const zavro::UpdaterArguments& options = parsed.arguments;

  const uid_t realUid = ::getuid();
  const gid_t realGid = ::getgid();
  const bool setId = ::geteuid() != realUid || ::getegid() != realGid;
  // The tool's own file, whoever runs it: a set-ID tool that others can write could be anybody's program.
  struct stat self {};
  const bool selfKnown = ::stat("/proc/self/exe", &self) == 0;
  if (setId) {
    const std::string why = selfKnown ? unsafeSelfReason(self) : "it cannot be examined";
    if (!why.empty()) {
      std::fprintf(stderr, "updater: refusing to run with raised rights: %s: %s\n", ownExecutable().c_str(),
                   why.c_str());
      return kExitInstallFailed;
    }
  }
  bool answered = false;
  if (!options.skipHandshake) {
    zavro::ZavroTaskAuthenticator authenticator;
    answered = authenticator.setupIOFromTask() && authenticator.challengerDialog();
  }
  // The handshake is no proof of anything (anybody can answer it): what raised rights may install is
  // decided by the keys the installation trusts. Without them (or in a file that is not root's alone) the
  // tool keeps only its invoker's rights.
  const std::string installation = writableRootsFor(ownExecutable()).front();
  std::vector<zavro::MinisignPublicKey> keys;
  if (answered && setId) {
    auto loaded = loadTrustedKeys(installation, true);
    if (loaded) {
      keys = std::move(*loaded);
    } else {
      std::fprintf(stderr, "updater: updates are not signed here (%s): running with the invoking user's rights\n",
                   loaded.error().message.c_str());
      answered = false;
    }
  }
  // Started by anybody but the application: carry on with the invoker's own rights, for good (the
  // saved IDs too, so that nothing later can take the raised ones back).
  if (!answered && setId &&
      (::setresgid(realGid, realGid, realGid) != 0 || ::setresuid(realUid, realUid, realUid) != 0)) {
    std::fputs("updater: could not give up raised rights\n", stderr);
    return kExitInstallFailed;
  }

  ::openlog("updater", LOG_PERROR, LOG_USER);
  UpdaterContext context;
  context.raisedRights = answered && setId;
  context.invokerUid = realUid;
  context.invokerGid = realGid;
  context.adminGroup = ZAVRO_ADMIN_GROUP;
  context.installationDir = installation;
  context.trustedKeys = std::move(keys);
  if (context.raisedRights) {
    context.writableRoots = writableRootsFor(ownExecutable());
  }
  if (selfKnown) {
    context.selfDevice = self.st_dev;
    context.selfInode = self.st_ino;
  }
  context.console = [](const std::string& message) { ::syslog(LOG_NOTICE, "%s", message.c_str()); };
  context.error = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  // One line, of bounded length and without control characters whatever the served names held, so that
  // the application reads it as one line of text.
  context.refused = [](const std::string& why) {
    std::string line = why.substr(0, 1000);
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        c = ' ';
      }
    }
    std::printf("%s%s\n", zavro::kUpdaterRefusalPrefix, line.c_str());
    std::fflush(stdout);
  };
  return runUpdater(options, context);
}
