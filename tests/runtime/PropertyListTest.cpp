// PropertyList: XML round trips of every kind, files written elsewhere, and input that must be refused.
#include <gtest/gtest.h>

#include <string>

#include "runtime/Process.h"
#include "runtime/PropertyList.h"

namespace zavro {
namespace {

using Dict = PropertyList::Dictionary;
using Array = PropertyList::Array;

// A failure at either step is recorded by EXPECT and yields PropertyList("<failed>"), which then
// also makes the caller's EXPECT_EQ fail visibly.
PropertyList roundTrip(const PropertyList& value) {
  auto xml = value.toXML();
  // error() is read only when xml holds no value. The conditional keeps a successful result from
  // being asked for its error.
  EXPECT_TRUE(xml.ok()) << (xml ? "" : xml.error().message);
  auto back = PropertyList::fromXML(xml.valueOr(""));
  EXPECT_TRUE(back.ok()) << (back ? "" : back.error().message);
  return std::move(back).valueOr(PropertyList("<failed>"));
}

TEST(PropertyList, RoundTripKeepsEveryKindAndByte) {
  struct Row {
    const char* name;
    PropertyList value;
  };
  // These rows cover markup that must be escaped (including "]]>"), CR and tab that XML readers
  // may normalize, and data with zero bytes. They also cover INT64_MAX, a real 0.1 that must
  // return bit-exact, and a date 34,560,000 seconds before zero (400 × 86400).
  const Row rows[] = {
      {"empty string", PropertyList("")},
      {"markup characters", PropertyList("a<b>&c\"d'e]]>")},
      {"line ends and tabs", PropertyList("x\r\n\ty\r")},
      {"UTF-8", PropertyList("Zürich – 東京")},
      {"data with zero bytes", PropertyList::data(std::string("\0\1\2\xff", 4))},
      {"empty data", PropertyList::data("")},
      {"negative integer", PropertyList::integer(-5)},
      {"large integer", PropertyList::integer(INT64_MAX)},
      {"real", PropertyList::real(0.1)},
      {"boolean", PropertyList::boolean(true)},
      {"date in whole seconds", PropertyList::date(-86400.0 * 400)},
      {"empty array", PropertyList(Array{})},
      {"empty dictionary", PropertyList(Dict{})},
      {"nested", PropertyList(Dict{{"list", Array{"a", Dict{{"k", PropertyList::data("\0")}}}},
                                   {"", "empty key"},
                                   {"key with <&>", PropertyList::boolean(false)}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(roundTrip(row.value), row.value);
  }
}

// What XML 1.0 text cannot hold is written as U+FFFD, so that strict readers (here Python's plistlib, on
// expat) read every file we write; the rest stays as it was.
TEST(PropertyList, TextXMLCannotHoldIsReplacedAndStrictReadersAcceptTheFile) {
  struct Row {
    const char* name;
    std::string value;
    std::string stored;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // In the first row, 0x01 and 0x1f each become one U+FFFD while 0x7f is kept. In the
  // overlong/surrogate row, C0 AF gives two replacements and ED A0 80 three, five in all. The
  // truncated E6 9D gives one replacement per byte.
  const Row rows[] = {
      {"control characters", "x\x01\x1fy\x7f", "x" + fffd + fffd + "y\x7f"},
      {"bytes that are not UTF-8",
       "a\xff\xfe\x80"
       "b",
       "a" + fffd + fffd + fffd + "b"},
      {"overlong and surrogate encodings", "\xC0\xAF\xED\xA0\x80", fffd + fffd + fffd + fffd + fffd},
      {"truncated sequence at the end", "ok\xE6\x9D", "ok" + fffd + fffd},
      {"non-characters U+FFFE", "\xEF\xBF\xBE", fffd + fffd + fffd},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // isStorableText is true exactly when storableText would change nothing. Here that holds only
    // for the four-byte character.
    EXPECT_EQ(PropertyList::isStorableText(row.value), row.value == row.stored);
    EXPECT_EQ(PropertyList::storableText(row.value), row.stored);
    // The same text is used as key and as value, so both are checked for replacement.
    auto xml = PropertyList(Dict{{row.value, row.value}}).toXML();
    ASSERT_TRUE(xml.ok());
    auto back = PropertyList::fromXML(*xml);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, PropertyList(Dict{{row.stored, row.stored}}));
    std::string out;
    // python3's plistlib parses the file we wrote and prints each key|value. Status 0 and matching
    // output show that an independent strict reader accepts the file and sees the replaced text.
    const int status =
        Process::runCapturing("python3",
                              {"-c",
                               "import plistlib,sys\nd=plistlib.loads(sys.stdin.buffer.read())\nfor k,v in d.items(): "
                               "sys.stdout.buffer.write((k+'|'+v).encode('utf-8'))"},
                              *xml, out);
    EXPECT_EQ(status, 0) << *xml;
    EXPECT_EQ(out, row.stored + "|" + row.stored);
  }
}

TEST(PropertyList, ReadsFileWrittenElsewhere) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- written by another program -->
<dict>
	<key>NSWindow Frame Main</key><string>10 20 300 400</string>
	<key>Count</key><integer>-42</integer>
	<key>Scale</key><real>2.5</real>
	<key>Shown</key><true/>
	<key>When</key><date>2001-01-02T00:00:00Z</date>
	<key>Blob</key><data>AAEC</data>
	<key>Items</key><array><string>a</string><dict/></array>
</dict>
</plist>
)";
  auto parsed = PropertyList::fromXML(xml);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->isDictionary());
  EXPECT_EQ(*parsed->find("NSWindow Frame Main")->string(), "10 20 300 400");
  EXPECT_EQ(parsed->find("Count")->integerValue(), -42);
  EXPECT_EQ(parsed->find("Scale")->realValue(), 2.5);
  EXPECT_EQ(parsed->find("Shown")->booleanValue(), true);
  // 2001-01-02T00:00:00Z reads as 86400.0, so dateValue counts seconds from 2001-01-01T00:00:00Z.
  EXPECT_EQ(parsed->find("When")->dateValue(), 86400.0);
  // The data element's base64 text becomes raw bytes. The length 3 is given explicitly because the
  // expected bytes start with a zero.
  EXPECT_EQ(*parsed->find("Blob")->dataBytes(), std::string("\0\1\2", 3));
  const auto* items = parsed->find("Items")->array();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_TRUE((*items)[1].isDictionary());
  // Written back, the file means the same.
  EXPECT_EQ(roundTrip(*parsed), *parsed);
}

// Writes all opening tags, then all closing tags. For example, nested(2) is
// "<plist><array><array></array></array></plist>".
std::string nested(int levels, const std::string& open = "<array>", const std::string& close = "</array>") {
  std::string xml = "<plist>";
  for (int i = 0; i < levels; ++i) xml += open;
  for (int i = 0; i < levels; ++i) xml += close;
  return xml + "</plist>";
}

TEST(PropertyList, RefusesWhatIsNotACompletePropertyList) {
  const std::string good = *PropertyList(Dict{{"a", "b"}, {"c", Array{"d"}}}).toXML();
  struct Row {
    const char* name;
    std::string xml;
  };
  const Row rows[] = {
      {"empty input", ""},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"truncated before the dictionary ends", good.substr(0, good.rfind("</dict>"))},
      {"garbage", "this is not xml at all"},
      {"unterminated string", "<plist><string>abc"},
      {"binary property list", std::string("bplist00\xd1\x01\x02", 11)},
      {"nesting deeper than allowed", nested(PropertyList::kMaxDepth + 1)},
      {"nesting that would overflow the parser's stack", nested(200000, "<dict><key>k</key>", "</dict>")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = PropertyList::fromXML(row.xml);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidInput);
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

TEST(PropertyList, NestingLimitCountsOnlyRealContainers) {
  // Exactly kMaxDepth levels parse, so the limit is inclusive and kMaxDepth + 1 is the first
  // refused.
  EXPECT_TRUE(PropertyList::fromXML(nested(PropertyList::kMaxDepth)));
  // Self-closing containers and markup inside comments or text do not add levels.
  std::string flat = "<plist><array>";
  // Each pass adds three elements (empty array, empty dict, string), while the comment adds none.
  // 1000 passes give 3000.
  for (int i = 0; i < 1000; ++i) flat += "<array/><dict/><!-- <array> --><string>&lt;array&gt;</string>";
  flat += "</array></plist>";
  auto parsed = PropertyList::fromXML(flat);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->array()->size(), 3000u);
  // Closing tags hidden in a comment cannot make room for deeper nesting.
  std::string hidden = "<plist><!--";
  // If the 300 closing tags inside the comment were counted, the depth would start 300 below zero
  // and kMaxDepth + 1 real levels would slip through.
  for (int i = 0; i < 300; ++i) hidden += "</array>";
  hidden += "-->";
  for (int i = 0; i <= PropertyList::kMaxDepth; ++i) hidden += "<array>";
  for (int i = 0; i <= PropertyList::kMaxDepth; ++i) hidden += "</array>";
  hidden += "</plist>";
  EXPECT_FALSE(PropertyList::fromXML(hidden));
}

TEST(PropertyList, RefusesToWriteWhatXMLCannotCarry) {
  auto xml = PropertyList(Dict{{"k", std::string("a\0b", 3)}}).toXML();
  ASSERT_FALSE(xml);
  EXPECT_NE(xml.error().message.find("zero byte"), std::string::npos);
  EXPECT_FALSE(PropertyList(Dict{{std::string("k\0", 2), "v"}}).toXML());
  PropertyList deep("leaf");
  // Wrapping the leaf kMaxDepth + 1 times makes a tree deeper than fromXML accepts, so toXML
  // refuses to write what could not be read back.
  for (int i = 0; i <= PropertyList::kMaxDepth; ++i) deep = PropertyList(Array{deep});
  EXPECT_FALSE(deep.toXML());
}

TEST(PropertyList, CopiesAreIndependent) {
  PropertyList original(Dict{{"list", Array{"a"}}});
  PropertyList copy = original;
  // Changing the nested array through the copy leaves the original at one element, so copying
  // reaches into nested containers.
  copy.dictionary()->at("list").array()->push_back("b");
  EXPECT_EQ(original.find("list")->array()->size(), 1u);
  EXPECT_EQ(copy.find("list")->array()->size(), 2u);
}

TEST(PropertyList, AccessorsAnswerOnlyForTheirKind) {
  PropertyList text("x");
  EXPECT_EQ(text.array(), nullptr);
  EXPECT_EQ(text.dictionary(), nullptr);
  EXPECT_EQ(text.dataBytes(), nullptr);
  EXPECT_FALSE(text.integerValue());
  EXPECT_EQ(text.find("x"), nullptr);
  // Data and a string holding the same bytes are unequal, so the kind is part of equality.
  EXPECT_NE(PropertyList::data("x"), text);
  EXPECT_EQ(PropertyList::data("x").string(), nullptr);
}

}  // namespace
}  // namespace zavro
