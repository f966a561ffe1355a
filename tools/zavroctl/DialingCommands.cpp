// zavroctl dialing commands: dialstring, args, login and connectname, from the dial plan the connection makes.
#include <ostream>

#include "Command.h"
#include "common/AccessType.h"
#include "engine/Bookmarks.h"
#include "engine/DialPlan.h"
#include "engine/MasterPhoneBook.h"
#include "phonebook/PhoneBook.h"

namespace zavro::ctl {

namespace {

// Parses "ID [--access MASK]" (the option only where `withAccess`), and for `args` "--bookmark NAME" instead
// of the ID and "--modem-script"; nullopt after a usage error.
struct PopArguments {
  std::string id;
  std::optional<uint32_t> access;
  std::optional<std::string> bookmark;
  bool modemScript = false;
};

std::optional<PopArguments> parsePopArguments(CommandContext& ctx, const std::string& command, bool withAccess,
                                              int& status, bool forArgs = false) {
  PopArguments parsed;
  const std::string usage = "usage: zavroctl " + command +
                            (forArgs ? " (ID | --bookmark NAME) [--modem-script]"
                                     : std::string(" ID") + (withAccess ? " [--access MASK]" : ""));
  for (size_t i = 0; i < ctx.args.size();) {
    if (withAccess) {
      if (auto v = optionValue(ctx.args, i, "--access")) {
        if (!*v) {
          status = optionError(ctx.err, command, command + ": " + v->error().message);
          return std::nullopt;
        }
        auto mask = parseMask(**v);
        if (!mask) {
          status = usageError(ctx.err, command + ": bad access mask '" + **v + "' (decimal or 0x-hex)");
          return std::nullopt;
        }
        parsed.access = *mask;
        continue;
      }
    }
    if (forArgs) {
      if (auto v = optionValue(ctx.args, i, "--bookmark")) {
        if (!*v) {
          status = optionError(ctx.err, command, command + ": " + v->error().message);
          return std::nullopt;
        }
        parsed.bookmark = **v;
        continue;
      }
      if (ctx.args[i] == "--modem-script") {
        parsed.modemScript = true;
        ++i;
        continue;
      }
    }
    const std::string& arg = ctx.args[i];
    if (arg.size() > 1 && arg[0] == '-') {
      status = optionError(ctx.err, command, command + ": unknown option '" + arg + "'");
      return std::nullopt;
    }
    if (arg.empty() || arg[0] == '-' || !parsed.id.empty()) {
      status = usageError(ctx.err, usage);
      return std::nullopt;
    }
    parsed.id = arg;
    ++i;
  }
  if (parsed.id.empty() == !parsed.bookmark.has_value()) {
    status = usageError(ctx.err, usage);
    return std::nullopt;
  }
  return parsed;
}

// The dial plan the connection would make: for a POP of the master phonebook as the app loads it (installed
// plug-in codes included), dialled for `access` (0: the POP's own access type) from the user's dialing
// location; or for one of the user's bookmarks, from the bookmark's own location. nullopt after an unknown
// POP or bookmark.
std::optional<DialPlan> planFor(CommandContext& ctx, const std::string& command, const PopArguments& parsed,
                                int& status) {
  auto book = loadMasterPhoneBook(ctx.global.pluginCodes);
  if (parsed.bookmark) {
    Bookmarks::Options options;
    options.center = std::make_shared<NotificationCenter>();  // nothing else hears this list
    Bookmarks bookmarks(options);
    bookmarks.setPhonebook(book);
    for (const auto& bookmark : bookmarks.bookmarks()) {
      if (bookmark->userName() == *parsed.bookmark) {
        bookmarks.selectBookmark(bookmark);
        return makeDialPlan(bookmarks.dialTarget(bookmarks.nextConnectPOP()));
      }
    }
    status = usageError(ctx.err, command + ": no bookmark named '" + *parsed.bookmark + "'");
    return std::nullopt;
  }
  POPRef pop = book->popForID(parsed.id);
  if (!pop) {
    status = usageError(ctx.err, command + ": unknown POP ID '" + parsed.id + "'");
    return std::nullopt;
  }
  // The POP keeps its records alive, not its book; the book's tables stay for the process.
  return makeDialPlan(DialTarget{pop, parsed.access.value_or(0), {}, {}});
}

int runDialString(CommandContext& ctx) {
  int status = kExitOK;
  auto parsed = parsePopArguments(ctx, "dialstring", true, status);
  if (!parsed) {
    return status;
  }
  // A mask names the access type the dial string is formed for; 0 (or none) takes the POP's own.
  auto plan = planFor(ctx, "dialstring", *parsed, status);
  if (!plan) {
    return status;
  }
  const bool masked = parsed->access.value_or(0) != 0;
  if (!plan->dialup) {
    ctx.err << "zavroctl: dialstring: POP '" << parsed->id << "' has no dial-up access"
            << (masked && isDialupAccess(plan->pop->accessType()) ? " of the access types asked for"
                                                                  : " (it is a broadband POP)")
            << "\n";
    return 1;
  }
  if (plan->dialString.empty()) {
    ctx.err << "zavroctl: dialstring: POP '" << parsed->id
            << "' cannot be dialed (no calling code for its country or the dialing location)\n";
    return 1;
  }
  ctx.out << plan->dialString << '\n';
  return kExitOK;
}

int runArgs(CommandContext& ctx) {
  int status = kExitOK;
  auto parsed = parsePopArguments(ctx, "args", false, status, true);
  if (!parsed) {
    return status;
  }
  auto plan = planFor(ctx, "args", *parsed, status);
  if (!plan) {
    return status;
  }
  if (parsed->modemScript) {
    if (plan->modemScript.empty()) {
      ctx.err << "zavroctl: args: no modem script is used for this dial\n";
      return 1;
    }
    ctx.out << plan->modemScript << '\n';
    return kExitOK;
  }
  const auto& args = plan->netconfigArgs;
  for (size_t i = 0; i < args.size(); ++i) {
    // A helpdesk screen is no place for the user's password.
    const bool secret = i > 0 && args[i - 1] == "-ppp-password";
    ctx.out << (secret ? "********" : args[i]) << '\n';
  }
  return kExitOK;
}

int runLogin(CommandContext& ctx) {
  int status = kExitOK;
  auto parsed = parsePopArguments(ctx, "login", false, status);
  if (!parsed) {
    return status;
  }
  auto plan = planFor(ctx, "login", *parsed, status);
  if (!plan) {
    return status;
  }
  ctx.out << plan->loginName << '\n';
  return kExitOK;
}

int runConnectName(CommandContext& ctx) {
  int status = kExitOK;
  auto parsed = parsePopArguments(ctx, "connectname", true, status);
  if (!parsed) {
    return status;
  }
  // Without a mask the POP is named as the list of its own access type would name it.
  auto plan = planFor(ctx, "connectname", *parsed, status);
  if (!plan) {
    return status;
  }
  ctx.out << plan->connectName << '\n';
  return kExitOK;
}

const CommandRegistrar registrar({
    {"dialstring", "dialstring ID [--access MASK]", runDialString},
    {"args", "args (ID | --bookmark NAME) [--modem-script]", runArgs},
    {"login", "login ID", runLogin},
    {"connectname", "connectname ID [--access MASK]", runConnectName},
});

}  // namespace

}  // namespace zavro::ctl
