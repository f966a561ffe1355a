// The GI, WY, NX and IT gateways of zavro-sim and the probe interception of the network the traveller is on.
#include "Hotspots.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/QueryString.h"

namespace zavro::sim {

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kHtml = "text/html";
// The single port address the WY gateway reports. The logoff handler accepts it in place of a
// session, and the operator login refuses any other MacAddr with error 103.
constexpr const char* kWYMacAddress = "02-00-5E-00-53-01";

// Only &, < and > are replaced, and quotes pass through. For example, "a<b&c" becomes
// "a&lt;b&amp;c". gisPage uses the result only as element text, never inside an attribute.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A gateway page with one "key=value" comment per value and, when given, a meta refresh ("1; URL=...").
std::string commentPage(const std::string& text, const Values& values, const std::string& refresh = {}) {
  // Neither the text nor the keys and values are escaped, and pairs keep the vector's order. A key
  // with a space stays as given: {"access procedure", "IT.1"} is written as "<!-- access
  // procedure=IT.1 -->".
  std::string page = "<html><head><title>Zavro Sim hotspot</title>";
  if (!refresh.empty()) {
    // The caller supplies the whole content value. For example, the NX status page passes "1;
    // URL=<base>/usg/status/NX-000003" so the client polls again after a second.
    page += R"(<meta http-equiv="refresh" content=")" + refresh + R"(">)";
  }
  page += "</head><body><p>" + text + "</p>\n";
  for (const auto& [key, value] : values) {
    page += "<!-- " + key + "=" + value + " -->\n";
  }
  return page + "</body></html>\n";
}

// A smart-client page: the message hidden in a comment, as such gateways hide it from browsers.
std::string gisPage(const std::string& text, const std::string& message, const Values& children) {
  // The whole XML block sits inside an HTML comment, so a browser shows only `text`. `message`
  // names the element that wraps the children. Each child becomes "<tag>value</tag>"; only the
  // value is escaped, not the tag.
  std::string page = "<html><head><title>Zavro Sim hotspot</title></head><body><p>" + text +
                     "</p>\n<!--\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WISPAccessGatewayParam "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:noNamespaceSchemaLocation=\"http://www.acmewisp.com/WISPAccessGatewayParam.xsd\">\n<" +
                     message + ">\n";
  for (const auto& [tag, value] : children) {
    page += "<" + tag + ">" + xmlEscaped(value) + "</" + tag + ">\n";
  }
  return page + "</" + message + ">\n</WISPAccessGatewayParam>\n-->\n</body></html>\n";
}

void redirect(httplib::Response& response, const std::string& location, const std::string& body) {
  // Every redirect also carries a page body, so a client that reads the body instead of following
  // Location still finds the gateway's values.
  response.status = 302;
  response.set_header("Location", location);
  response.set_content(body, kHtml);
}

void page(httplib::Response& response, const std::string& body) {
  response.status = 200;
  response.set_content(body, kHtml);
}

std::map<std::string, std::string> form(const httplib::Request& request) {
  // The form body is parsed like a query string into a map, so each key keeps a single value.
  return strings::keyValuePairsFromQueryString(request.body);
}

// A missing key yields "", so handlers never need to check for absence before comparing.
std::string value(const std::map<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

}  // namespace

// The traveller starts on options.network. No hotspot counts as logged in until one of the login
// handlers sets mLoggedIn.
Hotspots::Hotspots(const SimOptions& options, Addresses addresses)
    : mOptions(options), mAddresses(std::move(addresses)), mNetwork(options.network) {}

// The login may carry a prefix up to its last slash. With user "alice", both "alice" and
// "ROAM/alice" match, and "a/b/alice" matches through "alice". The password must equal the
// configured one exactly. Only mOptions is read.
bool Hotspots::credentialsMatch(const std::string& login, const std::string& password) const {
  const size_t slash = login.rfind('/');
  const std::string name = slash == std::string::npos ? login : login.substr(slash + 1);
  return (login == mOptions.user || name == mOptions.user) && password == mOptions.password;
}

// Every caller shown holds mMutex. The IT session expires lazily, only when someone asks. With a
// 30-second timeout and the last keep-alive at t=0, a check at t=31 logs IT out. Using operator[]
// inserts false for any code not seen before.
bool Hotspots::loggedIn(const std::string& code) {
  if (code == "IT" && mLoggedIn["IT"] && std::chrono::steady_clock::now() - mITLastSeen > mOptions.itSessionTimeout) {
    mLoggedIn["IT"] = false;  // no keep-alive came in time
    mITSession.clear();
  }
  return mLoggedIn[code];
}

// A single counter serves every gateway, so IDs stay distinct across prefixes. If the counter is
// 4, nextId("WY-") gives "WY-000005". Callers increment it under mMutex.
std::string Hotspots::nextId(const std::string& prefix) {
  char id[32];
  std::snprintf(id, sizeof id, "%s%06d", prefix.c_str(), ++mCounter);
  return id;
}

// The name is checked before the lock is taken. An unknown name returns false and leaves the
// network unchanged. Switching networks leaves every login state as it was.
bool Hotspots::join(const std::string& network) {
  if (network != kOpenNetwork &&
      std::find(kHotspotCodes.begin(), kHotspotCodes.end(), network) == kHotspotCodes.end()) {
    return false;
  }
  std::lock_guard lock(mMutex);
  mNetwork = network;
  return true;
}

// Reporting goes through loggedIn, so reading the state can itself end an IT session whose
// keep-alive is overdue.
std::string Hotspots::state() {
  std::lock_guard lock(mMutex);
  std::string text = "network " + mNetwork + "\n";
  for (const auto& code : kHotspotCodes) {
    text += code + (loggedIn(code) ? " logged-in\n" : " logged-out\n");
  }
  return text;
}

// Returns false when the probe should pass: on the open network or once its hotspot is logged in.
// Otherwise it fills `response` with a redirect to that gateway's entry page and returns true.
bool Hotspots::intercept(httplib::Response& response) {
  std::lock_guard lock(mMutex);
  if (mNetwork == kOpenNetwork || loggedIn(mNetwork)) {
    return false;
  }
  const std::string note = "You are at a Zavro Sim hotspot. Please log in.";
  if (mNetwork == "GI") {
    redirect(response, mAddresses.gi + "/gi/portal", commentPage(note, {}));
  } else if (mNetwork == "WY") {
    redirect(response,
             mAddresses.wy + "/wy/welcome?access_procedure=WY.1&access_location=SIM-WY-1&MacAddr=" + kWYMacAddress +
                 "&PortType=Wireless",
             commentPage(note, {{"LogoffUrl", mAddresses.wy + "/wy/logoff"}}));
  } else if (mNetwork == "NX") {
    redirect(response, mAddresses.nx + "/usg/login",
             commentPage(note, {{"access_procedure", "NX.1"},
                                {"ndxid", "SIM-NX-1"},
                                {"protocol", "http"},
                                {"ndxhost", "127.0.0.1"},
                                {"ndxport", mAddresses.nx.substr(mAddresses.nx.rfind(':') + 1)}}));
  } else {
    // Any network other than the open one, GI, WY or NX gets the IT redirect.
    redirect(response, mAddresses.it + "/cgi-bin/welcome.sh",
             commentPage(note, {{"access procedure", "IT.1"}, {"access location", "SIM-IT-1"}}));
  }
  return true;
}

// The address is captured by value, so the portal page needs neither `this` nor the lock.
void Hotspots::installGI(httplib::Server& server) {
  const std::string base = mAddresses.gi;
  server.Get("/gi/portal", [base](const httplib::Request&, httplib::Response& response) {
    page(response, gisPage("Zavro Sim GI hotspot: log in with your roaming account.", "Redirect",
                           {{"AccessProcedure", "1.0"},
                            {"AccessLocation", "SIM-GI-1"},
                            {"LocationName", "Zavro Sim GI Hotspot"},
                            {"LoginURL", base + "/gi/login"},
                            {"AbortLoginURL", base + "/gi/abort"},
                            {"MessageType", "100"},
                            {"ResponseCode", "0"}}));
  });
  // The body is parsed before the lock is taken. Only the credential check and the state change
  // run under mMutex.
  server.Post("/gi/login", [this, base](const httplib::Request& request, httplib::Response& response) {
    const auto values = form(request);
    std::lock_guard lock(mMutex);
    if (!credentialsMatch(value(values, "UserName"), value(values, "Password"))) {
      page(response, gisPage("Login refused.", "AuthenticationReply",
                             {{"MessageType", "120"}, {"ResponseCode", "100"}, {"ReplyMessage", "Invalid login"}}));
      return;
    }
    mLoggedIn["GI"] = true;
    page(response, gisPage("You are logged in.", "AuthenticationReply",
                           {{"MessageType", "120"}, {"ResponseCode", "50"}, {"LogoffURL", base + "/gi/logoff"}}));
  });
  // Builds a handler for the logoff or the abort URL. Both clear the GI login with no check of who
  // asks, and they differ only in the reply element and MessageType.
  auto logoff = [this](const std::string& message, const std::string& type) {
    return [this, message, type](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mMutex);
      mLoggedIn["GI"] = false;
      page(response, gisPage("You are logged out.", message, {{"MessageType", type}, {"ResponseCode", "150"}}));
    };
  };
  server.Get("/gi/logoff", logoff("LogoffReply", "130"));
  server.Get("/gi/abort", logoff("AbortLoginReply", "150"));
}

// When operatorLogin is null, only the gateway routes exist, so no WY session can ever be created
// and WY stays logged out.
void Hotspots::installWY(httplib::Server& gateway, httplib::Server* operatorLogin) {
  const std::string logoffURL = mAddresses.wy + "/wy/logoff";
  gateway.Get("/wy/welcome", [logoffURL](const httplib::Request&, httplib::Response& response) {
    page(response,
         commentPage("Zavro Sim WY hotspot: log in with your roaming account.", {{"access_procedure", "WY.1"},
                                                                                 {"access_location", "SIM-WY-1"},
                                                                                 {"MacAddr", kWYMacAddress},
                                                                                 {"PortType", "Wireless"},
                                                                                 {"LogoffUrl", logoffURL}}));
  });
  gateway.Post("/wy/logoff", [this](const httplib::Request& request, httplib::Response& response) {
    const auto values = form(request);
    std::lock_guard lock(mMutex);
    const std::string session = value(values, "SessionId");
    // A known session, or the port the traveller came in on, is logged out; an unknown session is not.
    if ((!session.empty() && session == mWYSession) || value(values, "MacAddr") == kWYMacAddress) {
      mLoggedIn["WY"] = false;
      mWYSession.clear();
      page(response, commentPage("You are logged out.", {{"error", "0"}}));
    } else {
      page(response, commentPage("Unknown session.", {{"error", "1"}}));
    }
  });
  if (operatorLogin == nullptr) {
    return;
  }
  // The MAC address is checked before the credentials, so a wrong port gets 103 even with a valid
  // login. Each success issues a new SessionId, and a logoff naming an earlier one then gets
  // "Unknown session."
  operatorLogin->Post("/roamer_login.adp", [this](const httplib::Request& request, httplib::Response& response) {
    const auto values = form(request);
    std::lock_guard lock(mMutex);
    if (value(values, "MacAddr") != kWYMacAddress) {
      page(response, commentPage("The hotspot did not say where you are.", {{"error", "103"}}));
      return;
    }
    if (!credentialsMatch(value(values, "username"), value(values, "password"))) {
      page(response, commentPage("Login refused.", {{"error", "101"}}));
      return;
    }
    mWYSession = nextId("WY-");
    mLoggedIn["WY"] = true;
    page(response, commentPage("You are logged in.", {{"error", "0"}, {"SessionId", mWYSession}}));
  });
}

void Hotspots::installNX(httplib::Server& server) {
  const std::string base = mAddresses.nx;
  server.Get("/usg/login", [](const httplib::Request&, httplib::Response& response) {
    page(response, commentPage("Zavro Sim NX hotspot: log in with your roaming account.", {}));
  });
  server.Post("/usg/process", [this, base](const httplib::Request& request, httplib::Response& response) {
    const auto values = form(request);
    std::lock_guard lock(mMutex);
    const std::string ticket = nextId("NX-");
    // The outcome is decided now, when the form arrives, but reported only on the second status
    // poll. A ticket records it so the two requests can meet.
    mNXTickets[ticket].accepted = credentialsMatch(value(values, "username"), value(values, "password"));
    redirect(response, base + "/usg/status/" + ticket, commentPage("Checking your login.", {{"error", "0"}}));
  });
  // The login is checked while the client polls: pending once, then the outcome.
  server.Get("/usg/status/([A-Za-z0-9-]+)", [this, base](const httplib::Request& request, httplib::Response& response) {
    const std::string ticket = request.matches[1];
    std::lock_guard lock(mMutex);
    auto found = mNXTickets.find(ticket);
    if (found == mNXTickets.end()) {
      page(response, commentPage("Unknown login.", {{"error", "100"}}));
      return;
    }
    // The post-increment makes only the first poll pending (201, with a refresh). The second poll
    // reports the outcome and erases the ticket, so any later poll of the same ticket gets
    // "Unknown login."
    if (found->second.polls++ == 0) {
      page(response,
           commentPage("Checking your login.", {{"error", "201"}}, "1; URL=" + base + "/usg/status/" + ticket));
      return;
    }
    const bool accepted = found->second.accepted;
    mNXTickets.erase(found);
    if (accepted) {
      mLoggedIn["NX"] = true;
      page(response, commentPage("You are logged in.", {{"error", "0"}}));
    } else {
      page(response, commentPage("Login refused.", {{"error", "100"}}));
    }
  });
  // Logging out clears NX for any caller, with no ticket or session, and then redirects to a fixed
  // confirmation page.
  server.Get("/usg/logout", [this, base](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mMutex);
    mLoggedIn["NX"] = false;
    redirect(response, base + "/usg/logout/done", commentPage("Logging out.", {{"error", "150"}}));
  });
  server.Get("/usg/logout/done", [](const httplib::Request&, httplib::Response& response) {
    page(response, commentPage("You are logged out.", {{"error", "0"}}));
  });
}

// Login records a new session and the time it was last seen. Keep-alives push that time forward,
// and the logoff clears both unconditionally.
void Hotspots::installIT(httplib::Server& server) {
  server.Get("/cgi-bin/welcome.sh", [](const httplib::Request&, httplib::Response& response) {
    page(response, commentPage("Zavro Sim IT hotspot: log in with your roaming account.",
                               {{"access procedure", "IT.1"}, {"access location", "SIM-IT-1"}}));
  });
  server.Post("/cgi-bin/login.sh", [this](const httplib::Request& request, httplib::Response& response) {
    const auto values = form(request);
    std::lock_guard lock(mMutex);
    if (!credentialsMatch(value(values, "user"), value(values, "password"))) {
      page(response, commentPage("Login refused.", {{"error", "100"}}));
      return;
    }
    mITSession = nextId("IT-");
    mITLastSeen = std::chrono::steady_clock::now();
    mLoggedIn["IT"] = true;
    page(response, commentPage("You are logged in.", {{"session", mITSession}, {"error", "0"}}));
  });
  server.Get("/cgi-bin/keepalive.sh", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mMutex);
    // The check can itself expire the session, so a keep-alive that arrives after the timeout gets
    // error 1 and does not revive it.
    if (!loggedIn("IT")) {
      page(response, commentPage("No session.", {{"error", "1"}}));
      return;
    }
    // Only a keep-alive that arrives in time refreshes the clock, restarting the full
    // itSessionTimeout from now.
    mITLastSeen = std::chrono::steady_clock::now();
    page(response, commentPage("Session kept alive.", {{"session", mITSession}, {"error", "0"}}));
  });
  server.Get("/cgi-bin/logoff.sh", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mMutex);
    mLoggedIn["IT"] = false;
    mITSession.clear();
    page(response, commentPage("You are logged out.", {{"error", "0"}}));
  });
}

}  // namespace zavro::sim
