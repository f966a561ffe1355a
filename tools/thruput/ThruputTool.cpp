// thruput's run: the options applied to the shared SQM record, then the upload when a server was named.
#include "ThruputTool.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ThruputOptions.h"
#include "common/StringTokenizers.h"
#include "net/TransportDefaults.h"
#include "runtime/PropertyList.h"
#include "sqm/SqmRecord.h"

namespace zavro::thruput {
namespace {

constexpr double kUnixToReference = 978307200.0;

double nowReference() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 - kUnixToReference;
}

int integerValue(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

std::string applyOptions(const OptionMap& options, SqmRecord& record, double now) {
  std::string server;
  record.setToolUsed(std::string("MacOS 4.21"));
  for (const auto& [letter, values] : options) {
    const std::string value = values.empty() ? std::string() : values.front();
    switch (letter) {
      case 'b':
        record.setDialStartTime(now);
        break;
      case 'n':
        record.setModemNegotiateTime(now);
        break;
      case 'u':
        record.setDialStopTime(now);
        if (auto start = record.dialStartTime()) {
          record.setTimeToConnect(*record.dialStopTime() - *start);
        }
        record.setUserID(value);
        break;
      case 'c':
        record.setUserCanceled(true);
        break;
      case 'h':
        if (!values.empty()) {
          // Spread the load over the servers given. The processor time alone is nearly the same at
          // every start, so the process id and the clock are mixed into the seed.
          srandom(static_cast<unsigned>(std::clock()) ^ static_cast<unsigned>(::getpid()) ^
                  static_cast<unsigned>(std::time(nullptr)));
          server = values[static_cast<size_t>(random()) % values.size()];
          record.setServerURL(server);
        }
        break;
      case 'e':
        record.setErrorCode(integerValue(value));
        break;
      case 'a':
        record.setAccessProcedure(value);
        break;
      case 'f':
        record.setFullUserLogin(value);
        break;
      case 'l': {
        // Fewer than three parts set the parts given and leave the others as they were.
        auto parts = strings::quotedComponentsSeparatedByString(value, ",");
        if (!parts.empty()) {
          record.setPopCountryCode(parts[0]);
        }
        if (parts.size() > 1) {
          record.setPopRegionCode(parts[1]);
        }
        if (parts.size() > 2) {
          record.setPopCity(parts[2]);
        }
        break;
      }
      case 'm':
        record.setModemPhoneNumber(value);
        break;
      case 'p':
        record.setPopType(value);
        break;
      case 'o':
        record.setPopID(value);
        break;
      case 'i':
        record.setProfileID(value);
        break;
      case 's':
        record.setLocationID(value);
        break;
      case 't':
        record.setDestinationPhoneNumber(value);
        break;
      case 'v':
        record.setDialerVersion(value);
        break;
      case 'g':
        record.setDialerLanguage(value);
        break;
      case 'r':
        if (auto stop = record.dialStopTime()) {
          record.setSessionLength(now - *stop);
        }
        record.setDisconnectReason(integerValue(value));
        break;
      default:  // -d is accepted and ignored, like unknown letters
        break;
    }
  }
  return server;
}

int runThruput(const std::vector<std::string>& args) {
  const double now = nowReference();
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("thruput (ZavroConnect) %s\n", ZAVRO_VERSION);
    return 0;
  }
  // Asked-for help goes to standard output and succeeds. An option thruput does not have says so on
  // standard error, the usage with it, and fails. A combination the exclusivity rule refuses keeps the
  // usage on standard output, as scripts have always read it, with what is wrong on standard error.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  for (const auto& arg : args) {
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "thruput: unknown option %s\n%s\n", arg.c_str(), usageText().c_str());
      return 1;
    }
  }
  OptionMap options = parseOptions(args);
  if (options.contains('?')) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (!isValid(options)) {
    std::fputs("thruput: give exactly one of -b, -n and -u <user name>\n", stderr);
    std::fputs(usageText().c_str(), stdout);
    return 1;
  }
  for (const auto& [option, values] : options) {
    for (const auto& value : values) {
      if (!PropertyList::isStorableText(value)) {
        std::fprintf(stderr,
                     "thruput: the value of -%c holds bytes a record cannot store (it must be UTF-8 text "
                     "without control characters)\n",
                     option);
        return 1;
      }
    }
  }
  auto record = SqmRecord::sharedRecord();
  const std::string server = applyOptions(options, *record, now);
  record->releaseSharedLock();
  if (!record->lastError().empty()) {
    std::fprintf(stderr, "thruput: %s\n", record->lastError().c_str());
    return 1;
  }
  if (!server.empty()) {  // an -h without an address uploads nowhere
    // A collection server with a private CA: the usual OpenSSL variable names the bundle to trust.
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
      TransportDefaults defaults = TransportDefaults::current();
      defaults.caCertificatesFile = bundle;
      TransportDefaults::setCurrent(defaults);
    }
    record->uploadDataToServer();
    if (!record->lastError().empty()) {
      std::fprintf(stderr, "thruput: %s\n", record->lastError().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace zavro::thruput
