// Smart-client gateway pages for loopback tests: messages as real gateways embed them in their pages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zavro::test {

using Children = std::vector<std::pair<std::string, std::string>>;

// An HTML page with the message inside a comment, the way gateways hide it from browsers.
inline std::string gisPage(const std::string& message, const Children& children) {
  std::string page =
      "<html><head><title>Hotspot</title></head><body>Please log in.</body>\n<!--\n<?xml version=\"1.0\" "
      "encoding=\"UTF-8\"?>\n<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"http://gateway.example/WISPAccessGatewayParam.xsd\">\n<" +
      message + ">\n";
  for (const auto& [tag, value] : children) {
    page += "  <" + tag + ">" + value + "</" + tag + ">\n";
  }
  page += "</" + message + ">\n</WISPAccessGatewayParam>\n-->\n</html>\n";
  return page;
}

// The gateway's redirect message (type 100, code 0) naming its login and abort addresses.
inline std::string redirectPage(const std::string& gateway, Children extra = {}) {
  Children children = {{"AccessProcedure", "1.0"},
                       {"AccessLocation", "loc-1"},
                       {"LocationName", "Harbor Lights Hotel"},
                       {"LoginURL", gateway + "/login"},
                       {"AbortLoginURL", gateway + "/abort"},
                       {"MessageType", "100"},
                       {"ResponseCode", "0"}};
  children.insert(children.end(), extra.begin(), extra.end());
  return gisPage("Redirect", children);
}

// An authentication reply (type 120) with the response code, and the logoff address on success.
inline std::string replyPage(const std::string& gateway, const std::string& code, Children extra = {}) {
  Children children = {{"MessageType", "120"}, {"ResponseCode", code}};
  if (code == "50") {
    children.emplace_back("LogoffURL", gateway + "/logoff");
  }
  children.insert(children.end(), extra.begin(), extra.end());
  return gisPage("AuthenticationReply", children);
}

}  // namespace zavro::test
