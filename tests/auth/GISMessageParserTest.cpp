// The smart-client message scanner: what it reads from real gateways' pages and what it refuses.
#include <gtest/gtest.h>

#include <chrono>

#include "GISMessageParser.h"

namespace zavro {
namespace {

using Dict = std::map<std::string, std::string>;

// Start tag of the wrapper with its namespace attributes, prefixed to most rows to build a
// message.
const std::string kStart =
    "<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"http://gateway.example/WISPAccessGatewayParam.xsd\">";

// Each row gives a text, whether parse() finds a message, and, if so, the message name and child
// values, both lower-cased.
TEST(GISMessageParser, ReadsMessagesAsGatewaysWriteThem) {
  struct Row {
    const char* name;
    std::string text;
    bool found;
    std::string message;
    Dict values;
  };
  // Rows show that the last complete message wins, that empty children are dropped unless written
  // as an open and close pair, and that stray text, NUL bytes or anything left unclosed refuses
  // the whole text.
  const Row rows[] = {
      {"plain, with entities and numeric references",
       kStart + "\n<Redirect>\n<AccessProcedure>1.0</AccessProcedure>\n<LocationName>Fish &amp; Chips &lt;3 "
                "&#65;&#x42;&quot;&apos;&gt;</LocationName>\n</Redirect>\n</WISPAccessGatewayParam>",
       true, "redirect", Dict{{"accessprocedure", "1.0"}, {"locationname", "Fish & Chips <3 AB\"'>"}}},
      {"inside an HTML comment after other comments, in a page",
       "<html><!-- banner --><body>Hello</body><!--\n<?xml version=\"1.0\"?>\n" + kStart +
           "<Proxy><MessageType>110</MessageType><NextURL>http://gw.example/a</NextURL></Proxy>"
           "</WISPAccessGatewayParam>\n--></html>",
       true, "proxy", Dict{{"messagetype", "110"}, {"nexturl", "http://gw.example/a"}}},
      {"empty children and comments between children are skipped",
       kStart + "<Redirect><A/><B /><!-- note --> <C>1</C>\t<!--x--><D></D></Redirect></WISPAccessGatewayParam>", true,
       "redirect", Dict{{"c", "1"}, {"d", ""}}},
      {"an empty child last before the message end",
       kStart + "<Redirect><C>1</C><LogoffURL/></Redirect></WISPAccessGatewayParam>", true, "redirect",
       Dict{{"c", "1"}}},
      {"CDATA value taken as its text; a raw ampersand is kept",
       kStart + "<AuthenticationReply><NextURL><![CDATA[http://gw.example/?a=1&amp;b=2]]></NextURL>"
                "<LoginURL>http://gw.example/login?a=1&b=2</LoginURL></AuthenticationReply></WISPAccessGatewayParam>",
       true, "authenticationreply",
       Dict{{"nexturl", "http://gw.example/?a=1&amp;b=2"}, {"loginurl", "http://gw.example/login?a=1&b=2"}}},
      {"a later child of the same name wins; names are case-folded",
       kStart + "<Redirect><Delay>1</Delay><DELAY>2</DELAY></Redirect></WISPAccessGatewayParam>", true, "redirect",
       Dict{{"delay", "2"}}},
      {"a nested element is not a value",
       kStart + "<Redirect><Outer><Inner>x</Inner></Outer></Redirect></WISPAccessGatewayParam>", true, "redirect",
       Dict{{"inner", "x"}}},
      {"an incomplete message is forgotten when a complete one follows",
       kStart + "<Redirect><A>1</A></Redirect>" + kStart + "<Proxy><B>2</B></Proxy></WISPAccessGatewayParam>", true,
       "proxy", Dict{{"b", "2"}}},
      {"no end tag of the wrapper", kStart + "<Redirect><A>1</A></Redirect>", false, "", {}},
      {"message never closed", kStart + "<Redirect><A>1</A>", false, "", {}},
      {"comment never closed", kStart + "<Redirect><!-- <A>1</A></Redirect></WISPAccessGatewayParam>", false, "", {}},
      {"stray text between children",
       kStart + "<Redirect>text<A>1</A></Redirect></WISPAccessGatewayParam>",
       false,
       "",
       {}},
      {"NUL bytes",
       kStart + "<Redirect>" + std::string(1, '\0') + "<A>1</A></Redirect>" + std::string(1, '\0') +
           "</WISPAccessGatewayParam>",
       false,
       "",
       {}},
      {"start tag cut off", "<WISPAccessGatewayPar", false, "", {}},
      {"no message", "<html><body>Welcome</body></html>", false, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new parser per row keeps the name and values of an earlier row from carrying over.
    GISMessageParserMac parser;
    EXPECT_EQ(parser.parse(row.text), row.found);
    // Name and values are compared only when a message was found.
    if (row.found) {
      EXPECT_EQ(parser.getMessageName(), row.message);
      EXPECT_EQ(parser.getTagDict(), row.values);
    }
  }
}

TEST(GISMessageParser, DecodesCharacterReferences) {
  // A numeric reference keeps only its low 8 bits: &#321; is 0x141, and its low byte 0x41 gives
  // "A". Unknown names and an unterminated "&amp" are left as they stand.
  const std::pair<std::string, std::string> rows[] = {
      {"&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
      {"&#65;&#x61;&#X4A;", "AaJ"},
      {"&#321;", "A"},  // the low 8 bits
      {"a&#;b", "ab"},  // no number: removed up to the ";"
      {"a&#zz;b", "ab"},
      {"tail &#65", "tail 65"},  // no ";" later: "&#" dropped
      {"a&b&c;", "a&b&c;"},
      {"&amp", "&amp"},
  };
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(GISMessageParser::copyCleanString(input), expected) << input;
  }
}

TEST(GISMessageParser, EndsQuicklyOnPathologicalInput) {
  // Inputs: 1 MiB of "<", 64 KiB of NUL, 20000 wrappers each opening a comment that never closes,
  // and 20000 each opening an element that never closes. Each must be refused within 5 s.
  const std::string inputs[] = {
      std::string(1 << 20, '<'),
      std::string(1 << 16, '\0'),
      [] {
        std::string s;
        // Each copy starts a new wrapper and message and then opens a comment with no end.
        for (int i = 0; i < 20000; ++i) s += kStart + "<R><!--";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += kStart + "<R><A>";
        return s;
      }(),
  };
  for (const auto& input : inputs) {
    // The steady clock cannot jump with wall-clock changes, so the elapsed time it gives is
    // dependable.
    const auto start = std::chrono::steady_clock::now();
    GISMessageParserMac parser;
    EXPECT_FALSE(parser.parse(input));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace zavro
