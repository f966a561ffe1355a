// The typing checks of the character-set and length formatters, and records moved by dragging a table row.
#include <gtest/gtest.h>

#include "common/InputFormatters.h"
#include "common/TableDataSources.h"

namespace zavro {
namespace {

// Counts calls to the formatter beep while it lives. The hook captures this, so the destructor
// clears it before any later check can beep into a dead counter.
struct BeepCounter {
  int beeps = 0;
  BeepCounter() {
    setFormatterBeep([this] { ++beeps; });
  }
  ~BeepCounter() { setFormatterBeep(nullptr); }
};

// Each case gives the text before the edit, the selection it replaces (start, length) and the text
// proposed after it. Refusing must beep exactly once and accepting never.
TEST(InputFormatters, CharacterSetTypingChecks) {
  struct Case {
    const char* name;
    FormatterForCharacterSet formatter;
    const char* original;
    size_t selStart, selLength;
    const char* proposed;
    bool accepted;
  };
  // Only the inserted span is checked. For "1xx9" with selection 1,2 and "1239", the span is "23",
  // all digits, so it passes. For "19" with selection 1,0 and "1x9", the span is "x", so it is
  // refused.
  const Case cases[] = {
      {"digit_typed", DigitFormatter(), "12", 2, 0, "127", true},
      {"letter_typed", DigitFormatter(), "12", 2, 0, "12a", false},
      {"paste_with_letter", DigitFormatter(), "", 0, 0, "12a4", false},
      {"paste_over_selection", DigitFormatter(), "1xx9", 1, 2, "1239", true},  // only the inserted part counts
      {"delete", DigitFormatter(), "12a", 1, 1, "1a", true},
      {"delete_all", DigitFormatter(), "abc", 0, 3, "", true},
      {"dial_rule_letters", DialStringFormatter(), "", 0, 0, "9,1FG", true},
      {"tone_star", DialStringFormatter(), "", 0, 0, "T*70", true},
      {"phone_refuses_F", PhoneNumberFormatter(), "555", 3, 0, "555F", false},
      {"phone_blank_and_signs", PhoneNumberFormatter(), "", 0, 0, "(0) 555-12#*", true},
      {"non_ascii", DigitFormatter(), "1", 1, 0, "1\xC3\xA9", false},
      {"insert_in_middle", DigitFormatter(), "19", 1, 0, "1x9", false},
      {"no_set", FormatterForCharacterSet(), "", 0, 0, "anything", true},
  };
  for (const auto& c : cases) {
    // A new counter for each case, so one case's beep is not counted in the next.
    BeepCounter counter;
    EXPECT_EQ(c.formatter.isPartialStringValid(c.proposed, c.original, c.selStart, c.selLength), c.accepted) << c.name;
    EXPECT_EQ(counter.beeps, c.accepted ? 0 : 1) << c.name;
  }
}

// A refused string leaves kept at the last accepted value ("abcd") and carries the error message,
// with one beep.
TEST(InputFormatters, LengthLimit) {
  BeepCounter counter;
  FieldLengthFormatter limit(4);
  std::string kept;
  EXPECT_TRUE(limit.isPartialStringValid("abcd", &kept));
  auto tooLong = limit.isPartialStringValid("abcde", &kept);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(kept, "abcd");
  EXPECT_EQ(tooLong.error().message, "too many characters for field");
  EXPECT_EQ(counter.beeps, 1);
  // Characters, not bytes.
  EXPECT_TRUE(limit.isPartialStringValid("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", &kept));
  EXPECT_FALSE(limit.isPartialStringValid("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x", &kept));
  EXPECT_EQ(kept, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  // A limit of 0 sets no limit: 1000 characters pass.
  EXPECT_TRUE(FieldLengthFormatter(0).isPartialStringValid(std::string(1000, 'x')));
}

// Builds one dictionary per name, each with only a "Name" key.
PropertyList::Array records(std::initializer_list<const char*> names) {
  PropertyList::Array out;
  for (const char* n : names) {
    out.emplace_back(PropertyList::Dictionary{{"Name", PropertyList(n)}});
  }
  return out;
}

// Joins the rows' names, so "102" means the rows now hold records 1, 0 and 2.
std::string order(const ArrayDataSource& source) {
  std::string out;
  for (unsigned i = 0; i < source.count(); ++i) {
    out += *source.objectValue("Name", i)->string();
  }
  return out;
}

// Drops are refused until writeRows has produced a drag. The target is a row index in the order
// before the move. Moving 0 to 2 puts record 0 before the old row 2 ("102"). Moving 0 to 3 puts it
// at the end ("120"). Moving 1 onto 1 is accepted and changes nothing. A target of 4 lies past the
// end, so it is refused and the order is untouched.
TEST(ArrayDataSource, RowDrag) {
  struct Case {
    unsigned from, to;
    const char* result;
    bool accepted;
  };
  const Case cases[] = {
      {0, 2, "102", true}, {2, 0, "201", true},  {0, 3, "120", true},
      {1, 1, "012", true}, {0, 4, "012", false},  // past the end
  };
  for (const auto& c : cases) {
    ArrayDataSource source(records({"0", "1", "2"}));
    EXPECT_FALSE(source.acceptsRowDrops());
    auto drag = source.writeRows({c.from, 2});
    ASSERT_TRUE(drag);
    EXPECT_TRUE(source.acceptsRowDrops());
    EXPECT_EQ(drag->types, std::vector<std::string>{"NSTableDataSourceRowNumber"});
    EXPECT_EQ(source.acceptDrop(*drag, c.to), c.accepted) << c.from << "->" << c.to;
    EXPECT_EQ(order(source), c.result) << c.from << "->" << c.to;
  }
  // Drops of another type, or carrying a row number that is out of range, negative or not a
  // number, are refused without moving anything.
  ArrayDataSource source(records({"0", "1", "2"}));
  EXPECT_FALSE(source.acceptDrop({{"public.text"}, {"0"}}, 1));
  EXPECT_FALSE(source.acceptDrop({{kTableRowDragType}, {"7"}}, 1));
  EXPECT_FALSE(source.acceptDrop({{kTableRowDragType}, {"-1"}}, 1));
  EXPECT_FALSE(source.acceptDrop({{kTableRowDragType}, {"x"}}, 1));
  EXPECT_EQ(order(source), "012");
}

// array() gives back the records as given, keys beyond "Name" included. objectValue answers null
// for an unknown key or a row past the end. Insertion at 3 is refused with two rows, while 2 (the
// end) is accepted.
TEST(ArrayDataSource, StoredFormRoundTripsAndCellsEdit) {
  PropertyList::Array maps = records({"a", "b"});
  maps[1].dictionary()->emplace("PIN", PropertyList("1234"));
  ArrayDataSource source(maps);
  EXPECT_EQ(source.array(), maps);
  source.setObjectValue(PropertyList("c"), "Name", 0);
  EXPECT_EQ(*source.objectAtIndex(0)->objectForKey("Name")->string(), "c");
  EXPECT_EQ(source.objectValue("Missing", 0), nullptr);
  EXPECT_EQ(source.objectValue("Name", 5), nullptr);
  EXPECT_FALSE(source.insertObject(std::make_shared<DictionaryDataSource>(), 3));
  EXPECT_TRUE(source.insertObject(std::make_shared<DictionaryDataSource>(), 2));
  EXPECT_TRUE(source.removeObjectAtIndex(0));
  EXPECT_EQ(source.count(), 2u);
}

}  // namespace
}  // namespace zavro
