// String helpers: case folding and comparison, replacement, trimming, the quoted splitter, markers, key names, HTML
// tags and hexValue.
#include <gtest/gtest.h>

#include "common/HTMLParsers.h"
#include "common/QueryString.h"
#include "common/StringCase.h"
#include "common/StringConversions.h"
#include "common/StringReplacement.h"
#include "common/StringTokenizers.h"

namespace zavro::strings {
namespace {

using List = std::vector<std::string>;

// Cases are named so that a failing expectation says which one it was.
TEST(StringReplacement, ReplaceAll) {
  struct Case {
    const char* name;
    std::string s, target, replacement;
    unsigned options;
    std::string expected;
  };
  // replaceAll resumes after each inserted replacement, so a→aa turns "aaa" into six a's instead
  // of looping. Matches do not overlap, so "aaaa" holds two "aa". An empty target matches nowhere,
  // and kBackwardsSearch changes nothing.
  const Case cases[] = {
      {"target_inside_replacement_terminates", "aaa", "a", "aa", 0, "aaaaaa"},
      {"non_overlapping_left_to_right", "aaaa", "aa", "b", 0, "bb"},
      {"to_empty", "a-b-c", "-", "", 0, "abc"},
      {"empty_target_matches_nowhere", "abc", "", "x", 0, "abc"},
      {"backwards_flag_ignored", "abab", "ab", "X", kBackwardsSearch, "XX"},
      {"case_insensitive", "Ab aB", "ab", "x", kCaseInsensitiveSearch, "x x"},
      {"case_sensitive_by_default", "Ab aB", "ab", "x", 0, "Ab aB"},
      {"match_at_end", "xyz", "z", "Z", kLiteralSearch, "xyZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaceAll(c.s, c.target, c.replacement, c.options), c.expected) << c.name;
  }
  // Without options the call behaves as with 0, which is case-sensitive.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  // A login format of half a million "%p": every one replaced, none searched twice (this took seconds when
  // each hit moved the rest of the string).
  std::string format;
  // 512 * 1024 copies of the two-byte "%p" make a string of 1,048,576 bytes.
  for (int i = 0; i < 512 * 1024; ++i) {
    format += "%p";
  }
  const std::string replaced = replaceAll(format, "%p", "pop%p");
  // Each two-byte "%p" becomes the five-byte "pop%p", so the result is 1,048,576 / 2 * 5 =
  // 2,621,440 bytes. Any re-matching of the inserted "%p" would make the result longer.
  EXPECT_EQ(replaced.size(), format.size() / 2 * 5);
  EXPECT_EQ(replaced.substr(0, 10), "pop%ppop%p");
}

TEST(StringReplacement, ReplaceUsingDictionaryAppliesInOrder) {
  // The pairs run in sequence over the whole string: first %U becomes %P, then every %P, including
  // the new one, becomes pw.
  EXPECT_EQ(replaceUsingDictionary("%U and %P", StringPairs{{"%U", "%P"}, {"%P", "pw"}}), "pw and pw");
  // In the reverse order, the %P produced by the second pair comes after the %P pass, so it
  // survives.
  EXPECT_EQ(replaceUsingDictionary("%U and %P", StringPairs{{"%P", "pw"}, {"%U", "%P"}}), "%P and pw");
  // A std::map is applied in its key order.
  EXPECT_EQ(replaceUsingDictionary("ab", std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}), "12");
}

// replace works only at the two ends: the middle is never changed, and kAnchoredSearch limits each
// end to a single match.
TEST(StringReplacement, ReplaceAtEnds) {
  struct Case {
    const char* name;
    std::string s, target, replacement;
    unsigned options;
    std::string expected;
  };
  // A leading run is replaced in full ("--x" gives "++x", and "aab" with a→aa gives "aaaab"). A
  // trailing run is removed in full when the replacement is empty, but with a non-empty
  // replacement only its last match is replaced ("x--" gives "x-+").
  const Case cases[] = {
      {"anchored_one_each_end", "\"x\"", "\"", "", kLiteralSearch | kAnchoredSearch, "x"},
      {"anchored_leaves_second_quote", "\"\"x\"\"", "\"", "", kLiteralSearch | kAnchoredSearch, "\"x\""},
      {"unanchored_runs", "\"\"x\"\"", "\"", "", kLiteralSearch, "x"},
      {"middle_untouched", "a\"b", "\"", "", 0, "a\"b"},
      {"only_leading", "--x", "-", "+", 0, "++x"},
      {"only_trailing", "x--", "-", "", 0, "x"},
      {"nonempty_replacement_at_end_once", "x--", "-", "+", 0, "x-+"},
      {"whole_string_is_target", "\"", "\"", "", kAnchoredSearch, ""},
      {"backwards_flag_ignored", "ab", "a", "", kBackwardsSearch, "b"},
      {"empty_target", "abc", "", "x", 0, "abc"},
      {"longer_replacement_keeps_going", "aab", "a", "aa", 0, "aaaab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace(c.s, c.target, c.replacement, c.options), c.expected) << c.name;
  }
}

TEST(StringReplacement, Trimming) {
  // Each run of space, tab, CR or LF collapses to one space, and runs at the ends are dropped.
  EXPECT_EQ(trimExtraWhitespace("  a \t\r\n b  "), "a b");
  EXPECT_EQ(trimExtraWhitespace("a\tb\nc"), "a b c");
  EXPECT_EQ(trimExtraWhitespace(" \t\r\n"), "");
  EXPECT_EQ(trimWhitespaceFromEnds("\r\n a  b \t"), "a  b");
  // A vertical tab is none of the four characters, so it is left at both ends.
  EXPECT_EQ(trimWhitespaceFromEnds("\va\v"), "\va\v");  // only the four whitespace characters count
  EXPECT_EQ(trimWhitespaceFromEnds(""), "");
}

// Separators inside double quotes do not split, and each component is then trimmed of whitespace.
TEST(StringTokenizers, QuotedComponents) {
  struct Case {
    const char* name;
    std::string s, separator;
    List expected;
  };
  // One quote is taken off each end of a component, so an outer doubled quote keeps one, and a
  // doubled quote inside collapses to one. An unclosed quote runs to the end, but a separator at
  // the very end still adds an empty component. Empty text gives no components, while a lone quote
  // gives one empty component.
  const Case cases[] = {
      {"quoted_space", "a \"b c\" d", " ", {"a", "b c", "d"}},
      {"doubled_quotes_lose_one_each_end", "x \"\"y\"\"", " ", {"x", "\"y\""}},
      {"doubled_quote_inside", "\"say \"\"hi\"\"\",2", ",", {"say \"hi\"", "2"}},
      {"empty_between", "a,,b", ",", {"a", "", "b"}},
      {"trailing_separator", "a,", ",", {"a", ""}},
      {"leading_separator", ",a", ",", {"", "a"}},
      {"only_separators", ",,,", ",", {"", "", "", ""}},
      {"empty_text", "", ",", {}},
      {"components_trimmed", " a ,\tb\t", ",", {"a", "b"}},
      {"unterminated_quote_runs_to_end", "a,\"b,c", ",", {"a", "\"b,c"}},
      {"unterminated_quote_with_trailing_separator", "a,\"b,", ",", {"a", "\"b,", ""}},
      {"multi_byte_separator", "a::b::", "::", {"a", "b", ""}},
      {"text_shorter_than_separator", ":", "::", {":"}},
      {"empty_separator_never_matches", "a,b", "", {"a,b"}},
      {"lone_quote", "\"", ",", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quotedComponentsSeparatedByString(c.s, c.separator), c.expected) << c.name;
  }
}

TEST(StringTokenizers, ComponentsBetweenMarkers) {
  EXPECT_EQ(componentsBetweenString("x<a>y<b>z<c", "<", ">"), (List{"a", "b"}));
  // Each opening marker pairs with the next closing marker, and a later opening marker starts
  // over, so "<a<b>" gives only "b". An unclosed final pair is dropped.
  EXPECT_EQ(componentsBetweenString("<a<b>", "<", ">"), (List{"b"}));
  EXPECT_EQ(componentsBetweenString("[[1]] [[2]", "[[", "]]"), (List{"1"}));
  EXPECT_EQ(componentsBetweenString("no markers", "<", ">"), List{});
  EXPECT_EQ(componentsBetweenString("<a>", "", ">"), List{});
  // Unlike the quoted splitter, this splitter returns one empty component for empty text.
  EXPECT_EQ(componentsSeparatedByString("", "&"), (List{""}));
  EXPECT_EQ(componentsSeparatedByString("a&&b", "&"), (List{"a", "", "b"}));
}

TEST(QueryString, LegalKeyName) {
  // The outer spaces and the "!" are dropped, and the inner run of two spaces becomes a single
  // underscore.
  EXPECT_EQ(legalKeyName(" Session  Id! "), "Session_Id");
  // Keys are capped at 32 characters, so 40 k's keep 32.
  EXPECT_EQ(legalKeyName(std::string(40, 'k')), std::string(32, 'k'));
  // Letters, digits and ". : - _" are kept, and the two bytes of the UTF-8 é are dropped.
  EXPECT_EQ(legalKeyName("a.b:c-d_e\xC3\xA9/f"), "a.b:c-d_ef");
  EXPECT_EQ(legalKeyName(std::string("x\0y", 3)), "xy");
  EXPECT_EQ(legalKeyName("!!!"), "");
  // The cap counts kept characters, not characters read.
  EXPECT_EQ(legalKeyName("!!" + std::string(33, 'b')), std::string(32, 'b'));
}

TEST(QueryString, KeyValuePairsFromQueryString) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(keyValuePairsFromQueryString("a=1&b&c=x%20y"), (Map{{"a", "1"}, {"b", ""}, {"c", "x y"}}));
  // Of two entries with the same key, the later one wins.
  EXPECT_EQ(keyValuePairsFromQueryString("a=1&a=2"), (Map{{"a", "2"}}));
  EXPECT_EQ(keyValuePairsFromQueryString("k%20=v=w&p=a+b"), (Map{{"k%20", "v"}, {"p", "a+b"}}));
  // Only the value is percent-decoded, and the key "k%20" stays as written. A value ends at the
  // next '=', so "v=w" gives "v". '+' stays a plus sign, and malformed or cut-off escapes stay
  // literal, while %2b decodes to '+'.
  EXPECT_EQ(keyValuePairsFromQueryString("bad=%zz%4&pct=100%&hi=%C3%A9%2b"),
            (Map{{"bad", "%zz%4"}, {"pct", "100%"}, {"hi", "\xC3\xA9+"}}));
  // Empty input still yields one pair, an empty key with an empty value.
  EXPECT_EQ(keyValuePairsFromQueryString(""), (Map{{"", ""}}));
}

// The tag name goes under the key "tag_name" and attribute names are uppercased.
TEST(HTMLParsers, TagAttributes) {
  TagDictionary meta = HTMLTagAttributes("meta http-equiv=\"refresh\" content=\"0; URL=next.html\"");
  EXPECT_EQ(meta, (TagDictionary{{"tag_name", "META"}, {"HTTP-EQUIV", "refresh"}, {"CONTENT", "0; URL=next.html"}}));
  // A leading slash is dropped, so a closing tag reads like an opening one.
  EXPECT_EQ(HTMLTagAttributes("/form"), (TagDictionary{{"tag_name", "FORM"}}));
  EXPECT_EQ(
      HTMLTagAttributes("input\n type=hidden  name=\"a b\" checked value='x' Name=2"),
      (TagDictionary{{"tag_name", "INPUT"}, {"TYPE", "hidden"}, {"NAME", "2"}, {"CHECKED", ""}, {"VALUE", "'x'"}}));
  // Empty text gives an empty dictionary, and so does text that does not start with a name.
  EXPECT_TRUE(HTMLTagAttributes("").empty());
  EXPECT_TRUE(HTMLTagAttributes("  !! x=1").empty());
  // An unclosed double quote keeps the quote and runs to the end of the text.
  EXPECT_EQ(HTMLTagAttributes("a href=\"unterminated"), (TagDictionary{{"tag_name", "A"}, {"HREF", "\"unterminated"}}));
}

TEST(HTMLParsers, TagsCommentsAndCommentPairs) {
  const std::string page =
      "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=next.html\"></head>"
      "<body><>< ><form action=\"/login\" method=post><input name=user><input name=pass type=password>"
      "</form><!-- session id = 1234 --><!-- LoginURL=https://gw.example/login?a=b --><!--empty=-->"
      "<!-- noequals --></body>";
  auto tags = HTMLTags(page);
  List names;
  for (const auto& tag : tags) {
    names.push_back(tag.at("tag_name"));
  }
  // "<>" and "< >" add nothing, and closing tags repeat their names. Spaced comments come back
  // named "--", while "<!--empty=-->" comes back as "--EMPTY--".
  EXPECT_EQ(names, (List{"HTML", "HEAD", "META", "HEAD", "BODY", "FORM", "INPUT", "INPUT", "FORM", "--", "--",
                         "--EMPTY--", "--", "BODY"}));
  // CannonicalHTMLTags groups tags by name and keeps page order within each group, so [0] is the
  // first INPUT.
  auto groups = CannonicalHTMLTags(page);
  ASSERT_EQ(groups["INPUT"].size(), 2u);
  EXPECT_EQ(groups["INPUT"][0].at("NAME"), "user");
  EXPECT_EQ(groups["INPUT"][1].at("TYPE"), "password");
  EXPECT_EQ(groups["FORM"][0].at("ACTION"), "/login");

  // All four comments are counted, including the empty one and the one with no '='.
  EXPECT_EQ(HTMLComments(page).size(), 4u);
  // Only comments with '=' and a non-empty value give pairs. Spaces in a key become underscores,
  // the value is trimmed, and the value stops at the next '=', so the URL loses "=b".
  EXPECT_EQ(keyValuePairsFromHTMLComments(page),
            (std::map<std::string, std::string>{{"session_id", "1234"}, {"LoginURL", "https://gw.example/login?a"}}));
}

TEST(StringConversions, HexValue) {
  struct Case {
    std::string s;
    uint32_t expected;
  };
  // Leading whitespace, a "0x" prefix and a sign are accepted, and reading stops at the first
  // non-hex character. Overflow and "-1" both give 0xFFFFFFFF. Only the first 50 characters are
  // read: 49 spaces plus "7" is 50 and gives 7, 50 spaces leave the "7" unread, and 48 zeros leave
  // room for only "12".
  const Case cases[] = {
      {"1A", 26},
      {"zz", 0},
      {"", 0},
      {"  0x1f", 31},
      {"0XFFg", 255},
      {"ffffffff", 0xFFFFFFFFu},
      {"123456789", 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu},
      {"+10", 16},
      {"0x", 0},
      {std::string(49, ' ') + "7", 7},
      {std::string(50, ' ') + "7", 0},
      {std::string(48, '0') + "123", 0x12},
  };
  // The message quotes the input, so leading spaces show up in a failure.
  for (const auto& c : cases) {
    EXPECT_EQ(hexValue(c.s), c.expected) << '"' << c.s << '"';
  }
}

// Only A-Z and a-z fold. compareIgnoringCase returns -1, 0 or 1, bytes compare as unsigned, and an
// embedded NUL is compared like any other byte.
TEST(StringCase, OnlyAsciiLettersHaveACase) {
  struct Case {
    std::string a, b;
    bool equal;
    int order;  // compareIgnoringCase(a, b)
  };
  // "[" is 0x5B and "{" is 0x7B, the same distance apart as A and a, yet they do not fold; the
  // same holds for "@" and "`".
  const Case cases[] = {
      {"", "", true, 0},
      {"", "a", false, -1},
      {"Content-Length", "content-length", true, 0},
      {"ISDN", "isdn2", false, -1},  // a prefix orders first
      {"modem", "Mode", false, 1},
      {"[\\]", "{|}", false, -1},  // the bytes between the cases are not letters
      {"@", "`", false, -1},
      {"\xc3\x84", "\xc3\xa4", false, -1},  // UTF-8 Ä and ä: no case outside ASCII
      {"\xc4", "\xe4", false, -1},          // nor for Latin-1 bytes, whatever the locale
      {"z\x80", "Z\x7f", false, 1},         // bytes from 0x80 order after ASCII
      {std::string("a\0b", 3), std::string("A\0B", 3), true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(compareIgnoringCase(c.a, c.b), c.order) << c.a << " / " << c.b;
    // Swapping the arguments must negate the result, which checks that the order is consistent.
    EXPECT_EQ(compareIgnoringCase(c.b, c.a), -c.order) << c.b << " / " << c.a;
  }
  EXPECT_EQ(asciiLowercase("ATDT 555-0134 \xc3\x84\xc4"), "atdt 555-0134 \xc3\x84\xc4");
  EXPECT_EQ(asciiUppercase("gprs-\xc3\xa4\xe4"), "GPRS-\xc3\xa4\xe4");
}

// Only the bytes listed in the second argument are stripped: trimmed strips them from both ends,
// trimmedEnd only from the end, and inner bytes always stay.
TEST(StringCase, TrimsOnlyTheBytesGiven) {
  struct Case {
    std::string_view text, bytes, both, end;
  };
  const Case cases[] = {
      {"", " \t", "", ""},
      {" \t ", " \t", "", ""},
      {"\tvalue  ", " \t", "value", "\tvalue"},
      {"a b", " ", "a b", "a b"},
      {"ttyS0\r\n", "\r\n ", "ttyS0", "ttyS0"},
      {"\xa0x\xa0", " ", "\xa0x\xa0", "\xa0x\xa0"},  // a no-break space byte is not a space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimmed(c.text, c.bytes), c.both) << c.text;
    EXPECT_EQ(trimmedEnd(c.text, c.bytes), c.end) << c.text;
  }
}

}  // namespace
}  // namespace zavro::strings
