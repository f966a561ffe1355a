// PhoneBook loading: the merge by ID, the access and plug-in tests, customer POPs, tables, accessors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "Records.h"
#include "phonebook/FieldScan.h"
#include "phonebook/POPIndex.h"

namespace zavro {
namespace {

using test::ids;
using test::loadBook;
using test::pop;
using test::record;

TEST(PhoneBookLoad, EqualIDsFoldIntoOnePOPWithFileOrderAndPrimaryRecord) {
  test::TestEnvironment env;
  auto book = loadBook(env,
                       {pop("US", "USNY", "New York", "200", "0x4", {{4, "555-0200"}}),
                        pop("US", "USNY", "New York", "100", "0x4", {{4, "555-0101"}, {26, "MODEM"}}),
                        pop("US", "USNY", "New York", "100", "0x3", {{4, "555-0102"}, {26, "ISDN"}})},
                       {pop("US", "USNY", "New York", "100", "0x10", {{4, "555-0103"}, {26, "BROADBAND"}}),
                        pop("US", "USCA", "Fresno", "300", "4")});
  ASSERT_EQ(ids(*book), (std::vector<std::string>{"100", "200", "300"}));
  POPRef p100 = book->popForID("100");
  ASSERT_EQ(p100->count(), 3u);
  EXPECT_EQ(p100->phone(), "555-0101");  // primary record: the first in file order
  EXPECT_EQ(p100->accessType(), 0x4u);   // from the primary record only
  EXPECT_FALSE(p100->isCustomerPOP());
  p100->setCurrentLine(2);
  EXPECT_EQ(p100->phone(), "555-0103");
  EXPECT_TRUE(book->popForID("300")->isCustomerPOP());
  EXPECT_EQ(book->indexForID("300"), 2u);
  EXPECT_EQ(book->indexForID("999"), PhoneBook::kNotFound);
  EXPECT_EQ(book->pop(-1), nullptr);
  EXPECT_EQ(book->pop(3), nullptr);
  EXPECT_EQ(book->getFields(1)[5], "200");
  // The filter by access type works on the cached bits of the primary record.
  EXPECT_EQ(ids(*book->copyAccessType(kAccessBroadband)), std::vector<std::string>{});
  EXPECT_EQ(ids(*book->copyAccessType(kAccessISDN)), std::vector<std::string>{});
}

// A POP's country, all-city flag and access type are its primary record's: a country that only a
// POP's later records name (next to the primary record or elsewhere in the file) lists no POP.
TEST(PhoneBookLoad, CountryAndFlagsComeFromThePrimaryRecordOnly) {
  test::TestEnvironment env;
  auto book =
      loadBook(env, {pop("US", "USNY", "Troy", "100", "0x4", {{24, "1"}}), pop("GB", "GBENG", "Leeds", "100", "0x10"),
                     pop("US", "USCA", "Fresno", "300", "4"), pop("GB", "GBENG", "York", "100", "0x10", {{24, "0"}})});
  EXPECT_EQ(book->countryNames(), std::vector<std::string>{"United States"});
  POPRef p100 = book->popForID("100");
  EXPECT_EQ(p100->count(), 3u);
  EXPECT_TRUE(p100->primaryAllCity());
  EXPECT_EQ(p100->accessType(), 0x4u);
  auto gb = book->copyAccessType(kAccessAll);
  gb->filterByCountryCode("GB");
  EXPECT_EQ(gb->count(), 0u);
}

// The country names read without making a book are the master book's, for every access mask and
// plug-in code list: only primary records count, records a code or a zero access bit leaves out
// hand the primacy on, and codes without a table row are not listed.
TEST(PhoneBookLoad, MasterCountryNamesWithoutABookAgreeWithTheBook) {
  const std::vector<std::string> pbook = {
      pop("US", "USNY", "A", "100", "0x4"),
      pop("GB", "GBENG", "B", "100", "0x10"),               // not primary: GB is not listed for 0x10
      pop("GB", "GBENG", "B", "200", "0"),                  // not taken: FR below is primary
      pop("FR", "FRIDF", "C", "200", "0x10"),               //
      pop("US", "USNY", "A", "300", "0x10", {{29, "NX"}}),  // left out when only GI is installed
      pop("GB", "GBENG", "B", "300", "0x1"),                //
      pop("ZZ", "", "D", "400", "0x200"),                   // no country row
      pop("GB", "GBENG", "B", "ABCDEFGH1", "0x200"),        // long IDs with one prefix
      pop("FR", "FRIDF", "C", "ABCDEFGH2", "0x8"),          //
  };
  const std::vector<std::string> cbook = {pop("US", "USNY", "A", "ABCDEFGH1", "0x8")};
  struct Case {
    std::vector<std::string> codes;
    uint32_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, kAccessAll, {"France", "United Kingdom", "United States"}},
      {{}, kAccessWireless, {"France", "United States"}},
      {{}, kAccessWired, {"France"}},
      {{}, kAccessSimulated, {"United Kingdom"}},
      {{}, 0x1, {}},
      {{"GI"}, 0x1, {"United Kingdom"}},
      {{"GI"}, kAccessWireless, {"France"}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    test::TestEnvironment env;
    auto book = loadBook(env, pbook, cbook, c.codes);
    EXPECT_EQ(PhoneBook::masterCountryNames(c.codes, c.mask), c.names) << c.mask;
    EXPECT_EQ(book->copyAccessType(c.mask)->countryNames(), c.names) << c.mask;
  }
}

// The same on a book big enough to be read on two threads, with IDs out of order.
TEST(PhoneBookLoad, MasterCountryNamesOfABigBook) {
  std::mt19937 rng(5);
  const char* countries[] = {"US", "GB", "ZZ"};
  std::vector<std::string> lines;
  while (lines.size() < 40000) {
    // France is rare and most records are not their POP's first: whether France is listed for a
    // mask depends on which of its records are primary.
    const char* cc = rng() % 4000 == 0 ? "FR" : countries[rng() % 3];
    lines.push_back(pop(cc, "", "A", std::to_string(rng() % 4000), std::to_string(1u << (rng() % 4))));
  }
  test::TestEnvironment env;
  auto book = loadBook(env, lines);
  for (uint32_t mask : {kAccessAll, 0x1u, 0x2u, 0x4u, 0x8u, 0x6u}) {
    EXPECT_EQ(PhoneBook::masterCountryNames({}, mask), book->copyAccessType(mask)->countryNames()) << mask;
  }
}

TEST(PhoneBookLoad, RebuildingForAnAccessTypeTakesRecordsNotPOPs) {
  test::TestEnvironment env;
  auto book = loadBook(env, {pop("US", "USNY", "New York", "100", "0x4", {{4, "555-0101"}}),
                             pop("US", "USNY", "New York", "100", "0x10", {{4, "555-0102"}})});
  book->filterByAccessType(kAccessWireless);
  ASSERT_EQ(book->count(), 1u);
  EXPECT_EQ(book->pop(0)->phone(), "555-0102");
  EXPECT_EQ(book->pop(0)->accessType(), 0x10u);
}

TEST(PhoneBookLoad, PluginCodeExclusionTable) {
  const std::vector<std::string> lines = {
      pop("US", "USNY", "A", "1", "0x10", {{29, "NX.bundle"}}),
      pop("US", "USNY", "A", "2", "0x10", {{29, "GI.bundle"}}),
      pop("US", "USNY", "A", "3", "0x10", {{29, "GI"}}),
      pop("US", "USNY", "A", "4", "0x10"),
      pop("US", "USNY", "A", "5", "0x10", {{29, "WY.a.b"}}),
      pop("US", "USNY", "A", "6", "0x10", {{29, ".so"}}),
      pop("US", "USNY", "A", "7", "0x10", {{29, "gi"}}),
  };
  struct Case {
    const char* name;
    std::vector<std::string> codes;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {"gi_and_wy", {"GI", "WY"}, {"2", "3", "4", "6"}},
      {"no_codes", {}, {"1", "2", "3", "4", "5", "6", "7"}},
      {"wy_a", {"WY.a"}, {"4", "5", "6"}},
  };
  for (const auto& c : cases) {
    test::TestEnvironment env;
    EXPECT_EQ(ids(*loadBook(env, lines, {}, c.codes)), c.taken) << c.name;
  }
}

TEST(PhoneBookLoad, AccessFieldMustHaveABitOfTheMask) {
  test::TestEnvironment env;
  auto book = loadBook(env, {
                                pop("US", "USNY", "A", "zero", "0"),
                                pop("US", "USNY", "A", "empty", ""),
                                pop("US", "USNY", "A", "word", "modem"),
                                "US,USNY,A,,,missing",
                                pop("US", "USNY", "A", "hex", "0x10"),
                                pop("US", "USNY", "A", "octal", "010"),
                                pop("US", "USNY", "A", "decimal", "12abc"),
                                "",
                            });
  EXPECT_EQ(ids(*book), (std::vector<std::string>{"decimal", "hex", "octal"}));
  EXPECT_EQ(book->popForID("octal")->accessType(), 8u);
  EXPECT_EQ(book->popForID("decimal")->accessType(), 12u);
}

TEST(PhoneBookLoad, CustomerBookAloneIsBlockZeroAndNotCustomer) {
  struct Case {
    const char* name;
    std::optional<std::string> pbook;
    bool customer;
  };
  // Only a missing or empty service book uses no block number; one with only comments still does.
  const Case cases[] = {{"missing", std::nullopt, false}, {"empty", "", false}, {"comments_only", "#VER 3\n", true}};
  for (const auto& c : cases) {
    test::TestEnvironment env;
    if (c.pbook) {
      env.writeConfig("pbook.txt", *c.pbook);
    }
    auto book = loadBook(env, {}, {"#VER 9", pop("US", "USNY", "A", "1", "4")});
    ASSERT_EQ(book->count(), 1u) << c.name;
    EXPECT_EQ(book->pop(0)->isCustomerPOP(), c.customer) << c.name;
    EXPECT_EQ(book->version(), c.pbook == "#VER 3\n" ? 3u : 9u) << c.name;
  }
}

TEST(PhoneBookLoad, VersionPrefersTheServiceBook) {
  test::TestEnvironment env;
  auto book =
      loadBook(env, {"#VER 12", pop("US", "USNY", "A", "1", "4")}, {"#VER 9", pop("US", "USNY", "A", "2", "4")});
  EXPECT_EQ(book->version(), 12u);
}

TEST(PhoneBookLoad, NamesAndLocationWithUnknownRegionOrCountry) {
  test::TestEnvironment env;
  auto book = loadBook(env, {pop("US", "USZZ", "Albany", "1", "4"), pop("ZZ", "USNY", "Nowhere", "2", "4"),
                             pop("US", "USNY", "Albany", "3", "4")});
  auto unknownRegion = book->popForID("1");
  EXPECT_EQ(unknownRegion->regionName(), std::nullopt);
  EXPECT_EQ(unknownRegion->location(), "Albany, , United States");
  EXPECT_EQ(book->popForID("2")->countryName(), std::nullopt);
  EXPECT_EQ(book->popForID("2")->location(), "Nowhere, New York, ");
  EXPECT_EQ(book->popForID("3")->location(), "Albany, New York, United States");
}

TEST(PhoneBookLoad, SSIDAndWEPTables) {
  test::TestEnvironment env;
  env.writeConfig("pop_ssid.txt", "#VER 1\nW1,Harbor\nW2,Quay\nshort\n");
  env.writeConfig("cust_pop_ssid.txt", "W2,QuayCorp\n");
  env.writeConfig("pop_wep.txt", "W1,0A1B2C\nW9,FFFF\n");
  env.writeConfig("cust_pop_wep.txt", "W2,C0DE\n");
  auto book = loadBook(env, {pop("US", "USNY", "A", "W1", "0x10"), pop("US", "USNY", "A", "W2", "0x10"),
                             pop("US", "USNY", "A", "W9", "0x10")});
  EXPECT_EQ(book->popForID("W1")->ssidString(), "Harbor");
  EXPECT_EQ(book->popForID("W1")->wepKey(), "0A1B2C");
  EXPECT_EQ(book->popForID("W2")->ssidString(), "QuayCorp");  // the customer row replaces the service row
  EXPECT_EQ(book->popForID("W2")->wepKey(), "C0DE");
  // A WEP row without an SSID row has no effect.
  EXPECT_EQ(book->popForID("W9")->ssidString(), std::nullopt);
  EXPECT_EQ(book->popForID("W9")->wepKey(), std::nullopt);
  EXPECT_EQ(PhoneBook::getSSID("W9"), nullptr);
  EXPECT_EQ(PhoneBook::getSSID("short"), nullptr);  // a row with one field is skipped
}

TEST(PhoneBookLoad, WEPFilesAloneGiveNoSSIDs) {
  test::TestEnvironment env;
  env.writeConfig("pop_wep.txt", "W1,0A1B2C\n");
  loadBook(env, {pop("US", "USNY", "A", "W1", "0x10")});
  EXPECT_EQ(PhoneBook::getSSID("W1"), nullptr);
}

TEST(PhoneBookLoad, MediaTypeSelectsTheRecordOrKeepsTheCurrentOne) {
  test::TestEnvironment env;
  auto book = loadBook(env, {pop("US", "USNY", "A", "1", "4", {{4, "m"}, {26, "MODEM"}}),
                             pop("US", "USNY", "A", "1", "3", {{4, "i"}, {26, "ISDN"}})});
  POPRef p = book->pop(0);
  EXPECT_TRUE(p->setLineWithMediaType("ISDN"));
  EXPECT_EQ(p->phone(), "i");
  EXPECT_FALSE(p->setLineWithMediaType("PHS"));
  EXPECT_EQ(p->currentLine(), 1u);
  EXPECT_EQ(p->phone(), "i");
  p->setCurrentLine(7);  // past the records: ignored
  EXPECT_EQ(p->currentLine(), 1u);
  // A copy has its own records and starts at the primary record.
  auto c = p->copy();
  EXPECT_EQ(c->phone(), "m");
  EXPECT_EQ(c->popID(), "1");
}

TEST(PhoneBookLoad, DNSFieldForms) {
  struct Case {
    const char* field;
    bool needsDNS;
    const char* address;
  };
  const Case cases[] = {
      {"1", true, ""},
      {"0", false, ""},
      {"", false, ""},
      {"192.0.2.53", true, "192.0.2.53"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"256.1.1.1", false, ""},
      {"10.0.0", false, ""},
      {"10.0.0.1.5", false, ""},
      {"010.0.0.1", false, ""},
      {"1.2.3.4 ", false, ""},
      {"yes", false, ""},
  };
  test::TestEnvironment env;
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(cases); ++i) {
    lines.push_back(pop("US", "USNY", "A", std::to_string(i), "4", {{20, cases[i].field}}));
  }
  auto book = loadBook(env, lines);
  for (size_t i = 0; i < std::size(cases); ++i) {
    POPRef p = book->popForID(std::to_string(i));
    EXPECT_EQ(p->requiresDNS(), cases[i].needsDNS) << cases[i].field;
    EXPECT_EQ(p->DNSAddress(), cases[i].address) << cases[i].field;
  }
}

TEST(PhoneBookTables, RowsLookupsAndShortRowsSkipped) {
  test::TestEnvironment env;
  env.writeConfig("country.txt",
                  "US,1,United States,0\nXX,99\nGB,44,United Kingdom,  2x\nAA,7,Aland\n\nZZ,1,Aland,1\n");
  env.writeConfig("region.txt", "US,USNY,New York\nUS,USCA,California\nUS,USC2,California\nGB,GBENG\n");
  PhoneBook::create()->load({});
  EXPECT_EQ(PhoneBook::countryCount(), 4);
  EXPECT_EQ(PhoneBook::countryTableNames(),
            (std::vector<std::string>{"Aland", "Aland", "United Kingdom", "United States"}));
  EXPECT_EQ(PhoneBook::countryNameForCode("XX"), std::nullopt);
  EXPECT_EQ(PhoneBook::countryCodeForName("Aland"), "ZZ");  // a later row wins the name
  EXPECT_EQ(PhoneBook::countryTAPICode("GB"), "44");
  EXPECT_EQ(PhoneBook::countryAllCitySortOrderForCode("GB"), 2);
  EXPECT_EQ(PhoneBook::countryAllCitySortOrderForCode("AA"), 0);  // no field 3
  EXPECT_EQ(PhoneBook::countryAllCitySortOrderForCode("QQ"), 0);
  EXPECT_EQ(PhoneBook::countRegionsForCountryCode("US"), 3);
  EXPECT_EQ(PhoneBook::countRegionsForCountryCode("GB"), 0);
  EXPECT_EQ(PhoneBook::regionNamesForCountryCode("US"), (std::vector<std::string>{"California", "New York"}));
  EXPECT_EQ(PhoneBook::regionNamesForCountryName("United States").size(), 2u);
  EXPECT_EQ(PhoneBook::regionCodeForName("California"), "USC2");
  EXPECT_EQ(PhoneBook::regionNameForCode("USCA"), "California");
}

TEST(PhoneBookTables, BuiltOncePerEnvironment) {
  {
    test::TestEnvironment env;
    env.writeConfig("country.txt", "US,1,United States,0\n");
    PhoneBook::create()->load({});
    env.writeConfig("country.txt", "US,1,Changed,0\n");
    PhoneBook::create()->load({});
    EXPECT_EQ(PhoneBook::countryNameForCode("US"), "United States");
  }
  test::TestEnvironment fresh;
  EXPECT_EQ(PhoneBook::countryCount(), 0);  // nothing built yet in this environment
  fresh.writeConfig("country.txt", "US,1,Changed,0\n");
  PhoneBook::create()->load({});
  EXPECT_EQ(PhoneBook::countryNameForCode("US"), "Changed");
}

TEST(PhoneBookLoad, DescriptionOfAPOP) {
  test::TestEnvironment env;
  env.writeConfig("pop_ssid.txt", "7,Net\n");
  auto book = loadBook(env, {pop("US", "USZZ", "Albany", "7", "0x10",
                                 {{3, "518"},
                                  {4, "555-0107"},
                                  {14, "0.10"},
                                  {15, "56000"},
                                  {26, "BROADBAND"},
                                  {27, "B1"},
                                  {29, "GI"},
                                  {30, "11000"}})});
  EXPECT_EQ(book->pop(0)->description(),
            "POP: 7\n"
            "United States, (null), Albany, 518, 555-0107\n"
            "Billing: B1, Pricing: BROADBAND, Rate: 0.10\n"
            "Modem: 56000, Access: 0x0010, BBSpeed: 11000, Access: GI, SSID: Net\n");
}

TEST(POPIndexAPI, AddWithAndWithoutMergeThenMerge) {
  test::TestEnvironment env;
  auto book = loadBook(env, {});
  auto file = CSVFile::fileWithData(
      test::joinLines({pop("US", "USNY", "A", "b", "4", {{4, "1"}}), pop("US", "USNY", "A", "a", "4", {{4, "2"}}),
                       pop("US", "USNY", "A", "b", "8", {{4, "3"}})}));
  book->loadWithPhoneFile(file, {});
  auto index = POPIndex::popIndex(book);
  auto first = index->addPop("b", file->getLine(0), false);
  index->addPop("a", file->getLine(1), true);
  index->addPop("b", file->getLine(2), false);
  ASSERT_EQ(index->count(), 3u);
  index->merge();
  ASSERT_EQ(index->count(), 2u);
  EXPECT_EQ(index->popAtIndex(0)->popID(), "a");
  EXPECT_EQ(index->popAtIndex(1), first);
  EXPECT_EQ(first->count(), 2u);
  EXPECT_EQ(first->accessType(), 4u);
  EXPECT_EQ(index->addPop("a", file->getLine(2), true)->count(), 2u);
  EXPECT_EQ(index->indexForID("zz"), 0x7FFFFFFFu);
  EXPECT_EQ(index->popAtIndex(5), nullptr);
}

TEST(POPIndexAPI, LongIDsCompareInFull) {
  test::TestEnvironment env;
  const std::string base(70, 'x');
  auto book = loadBook(env, {pop("US", "USNY", "A", base + "1", "4"), pop("US", "USNY", "A", base + "2", "4"),
                             pop("US", "USNY", "A", base + "1", "4")});
  ASSERT_EQ(book->count(), 2u);
  EXPECT_EQ(book->pop(0)->popID(), base + "1");
  EXPECT_EQ(book->pop(0)->count(), 2u);
}

TEST(POPIndexAPI, IDOrderIsByteOrderAcrossPrefixLengths) {
  test::TestEnvironment env;
  const std::vector<std::string> order = {"1",
                                          "12345678",
                                          "123456780",
                                          "1234567800000000",
                                          "12345678000000000",
                                          "123456780000000001",
                                          "123456780000000002",
                                          "1234567801",
                                          "9",
                                          "\x80"};
  std::vector<std::string> lines;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    lines.push_back(pop("US", "USNY", "A", *it, "4"));
    lines.push_back(pop("US", "USNY", "A", *it, "4"));
  }
  auto book = loadBook(env, lines);
  EXPECT_EQ(ids(*book), order);
  for (unsigned i = 0; i < book->count(); ++i) {
    EXPECT_EQ(book->pop(static_cast<int>(i))->count(), 2u) << i;
  }
}

// The index sorts IDs on a packed form of their first bytes and their lengths: random IDs over few
// byte values (so that prefixes tie often), of every length around the 8 bytes the prefix holds,
// must come out in plain byte order, each POP with all its records in file order.
TEST(POPIndexAPI, RandomIDsFollowByteOrderAndFileOrder) {
  std::mt19937 rng(5);
  const char kBytes[] = {'0', '1', '9', 'A', 'z', '\x01', '\x7f', '\x80', '\xff'};
  for (int round = 0; round < 4; ++round) {
    test::TestEnvironment env;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, int>> records;  // ID and file position
    for (int i = 0; i < 3000; ++i) {
      std::string id(std::uniform_int_distribution<size_t>(1, round < 2 ? 12 : 20)(rng), '0');
      for (char& c : id) {
        c = kBytes[std::uniform_int_distribution<size_t>(0, round % 2 ? 2 : sizeof kBytes - 1)(rng)];
      }
      lines.push_back(pop("US", "USNY", "A", id, "4", {{4, std::to_string(i)}}));
      records.emplace_back(id, i);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return phonebook_detail::compareBytes(a.first, b.first) < 0; });
    auto book = loadBook(env, lines);
    size_t next = 0;
    for (unsigned i = 0; i < book->count(); ++i) {
      POPRef p = book->pop(static_cast<int>(i));
      for (unsigned k = 0; k < p->count(); ++k, ++next) {
        ASSERT_LT(next, records.size());
        ASSERT_EQ(p->popID(), records[next].first) << "round " << round << " POP " << i;
        ASSERT_EQ(CSVFile::field(4, p->lineEntry(k)).view(), std::to_string(records[next].second));
      }
      ASSERT_TRUE(next == records.size() || records[next].first != p->popID());
    }
    EXPECT_EQ(next, records.size());
  }
}

// Big books are read and made into POPs on two threads, half each. Whatever the halves hold (runs
// of one ID split between them, IDs met in both, records not taken, IDs already in order or not,
// long IDs that share their first eight bytes), the index must be the one of a single pass: POPs
// in byte order of their IDs, each with its records in file order, and each country's list in
// index order.
TEST(POPIndexAPI, BigBooksIndexAsInOnePass) {
  std::mt19937 rng(17);
  for (bool inOrder : {false, true}) {
    test::TestEnvironment env;
    std::vector<std::string> lines;
    struct Taken {
      std::string id;
      int position;
      std::string country;
    };
    std::vector<Taken> taken;
    for (int i = 0; lines.size() < 50000; ++i) {
      std::string id = inOrder ? std::to_string(1000000 + i) : std::to_string(rng() % 30000);
      if (i % 13 == 0) {
        id = "ABCDEFGH" + std::to_string(rng() % 50);  // only the bytes past the eighth tell these apart
      }
      const int copies = static_cast<int>(rng() % 3) + 1;  // a run of records with one ID
      for (int k = 0; k < copies; ++k) {
        const auto position = static_cast<int>(lines.size());
        const std::string cc = rng() % 3 ? "US" : "GB";
        const bool take = rng() % 17 != 0;
        lines.push_back(pop(cc, "USNY", "A", id, take ? "4" : "0", {{4, std::to_string(position)}}));
        if (take) {
          taken.push_back({id, position, cc});
        }
      }
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Taken& a, const Taken& b) { return phonebook_detail::compareBytes(a.id, b.id) < 0; });
    auto book = loadBook(env, lines);
    std::vector<std::string> expected;  // "id:position" of each record, POP by POP
    std::map<std::string, std::vector<std::string>> byCountry;
    for (size_t k = 0; k < taken.size(); ++k) {
      const bool first = k == 0 || taken[k - 1].id != taken[k].id;
      expected.push_back((first ? "|" : "") + taken[k].id + ":" + std::to_string(taken[k].position));
      if (first) {
        byCountry[taken[k].country].push_back(taken[k].id);  // the primary record's country
      }
    }
    std::vector<std::string> actual;
    for (unsigned i = 0; i < book->count(); ++i) {
      POPRef p = book->pop(static_cast<int>(i));
      for (unsigned k = 0; k < p->count(); ++k) {
        actual.push_back((k == 0 ? "|" : "") + std::string(p->popID()) + ":" +
                         std::string(CSVFile::field(4, p->lineEntry(k)).view()));
      }
    }
    ASSERT_EQ(actual, expected) << (inOrder ? "IDs in order" : "IDs out of order");
    for (const auto& [cc, list] : byCountry) {
      auto country = book->copyAccessType(kAccessAll);
      country->filterByCountryCode(cc);
      EXPECT_EQ(ids(*country), list) << cc;
    }
  }
}

// The one-pass record scanner works on 64-byte masks: lines long enough to cross several of them,
// with quotes, blanks and commas at every position (also at the ends of the masks), must give the
// fields CSVFile::field finds one by one.
TEST(PhoneBookLoad, RecordScannerAgreesWithTheFieldReader) {
  std::mt19937 rng(11);
  const char kBytes[] = {'a', 'b', ',', ',', ',', '"', ' ', '\t', '\x80', '7'};
  // Also records as they usually are, whole fields quoted or not, in which a stray blank or quote
  // now and then is put where it changes how the line reads.
  auto usualRecord = [&rng] {
    std::string line;
    const int fields = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int k = 0; k < fields; ++k) {
      std::string value(std::uniform_int_distribution<size_t>(0, 12)(rng), 'a');
      for (char& c : value) {
        c = "ab7, \t\x80"[rng() % 7];
      }
      if (rng() % 3 == 0) {
        value = '"' + value + '"';
      } else {
        value.erase(std::remove(value.begin(), value.end(), ','), value.end());
        if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) {
          value[0] = 'b';
        }
      }
      if (rng() % 150 == 0) {
        value.insert(rng() % (value.size() + 1), 1, rng() % 2 ? ' ' : '"');
      }
      line += (k ? "," : "") + value;
    }
    return line;
  };
  auto check = [](const std::string& line, int limit) {
    auto file = CSVFile::fileWithData(line + "\n");
    if (file->count() == 0) {
      return;
    }
    const LineEntry& entry = file->getLine(0);
    FieldRef fields[200];
    const int n = phonebook_detail::scanFields(entry, fields, limit);
    for (int i = 0; i < limit; ++i) {
      const FieldRef expected = CSVFile::field(i, entry);
      ASSERT_EQ(i < n, expected.present()) << line << " field " << i;
      if (i < n) {
        ASSERT_EQ(fields[i].data, expected.data) << line << " field " << i;
        ASSERT_EQ(fields[i].length, expected.length) << line << " field " << i;
      }
    }
  };
  // Quoted fields closing at and around the end of a mask, then a comma, a blank or stray text.
  for (size_t pad = 56; pad < 72; ++pad) {
    for (const char* tail : {"\"xy\",b", "\"xy\"z,b", "\"xy\" ,b", "\"x,y\"\"z\",b", "\"xy"}) {
      check(std::string(pad, 'a') + "," + tail, 200);
    }
  }
  for (int round = 0; round < 6000; ++round) {
    std::string line(std::uniform_int_distribution<size_t>(0, 260)(rng), 'x');
    for (char& c : line) {
      c = kBytes[std::uniform_int_distribution<size_t>(0, sizeof kBytes - 1)(rng)];
    }
    if (round % 2) {
      line = usualRecord();
    }
    check(line, std::uniform_int_distribution<int>(1, 200)(rng));
  }
}

TEST(PhoneBookLoad, POPsOutliveTheirBook) {
  test::TestEnvironment env;
  POPRef kept;
  std::weak_ptr<PhoneBook> weak;
  {
    auto book = loadBook(env, {pop("US", "USNY", "Albany", "1", "4")});
    kept = book->pop(0);
    weak = book;
    EXPECT_EQ(kept->phoneBook(), book);
  }
  EXPECT_TRUE(weak.expired());  // POPs do not keep their book alive
  EXPECT_EQ(kept->city(), "Albany");
  EXPECT_EQ(kept->copy()->city(), "Albany");
}

// A loaded phonebook is mapped, not copied. When an editor truncates the file under a running
// program, nothing may crash: each POP keeps its ID, records still in the file read as before, and
// records cut off read as zero bytes (no field separators: the first field is zeros, the others
// empty). Lists, narrowing, sorting and descriptions all go on working on what is there.
TEST(PhoneBookLoad, TruncatedWhileLoadedNeverCrashes) {
  test::TestEnvironment env;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = std::to_string(100000 + (i * 7919) % 3000);  // not in file order
    lines.push_back(pop(i % 3 ? "US" : "GB", i % 2 ? "USNY" : "USCA", "City" + std::to_string(i % 17), id, "0x14",
                        {{4, "555-" + std::to_string(i)}, {14, "0." + std::to_string(i % 9)}, {26, "MODEM"}}));
  }
  auto book = loadBook(env, lines);
  ASSERT_EQ(book->count(), 3000u);
  ASSERT_TRUE(book->phoneFile()->contentsArray()->at(0)->isMapped());
  struct Seen {
    std::string id;
    std::string city;
    std::string phone;
    bool kept;  // wholly before the cut
    bool lost;  // wholly after it
  };
  const std::string path = env.configDir() + "/pbook.txt";
  const size_t cut = test::readFile(path).size() / 2 + 5;
  std::vector<Seen> seen;
  for (unsigned i = 0; i < book->count(); ++i) {
    POPRef p = book->pop(static_cast<int>(i));
    const LineEntry& line = p->lineEntry(0);
    const auto start = static_cast<size_t>(line.start());
    seen.push_back({std::string(p->popID()), p->city(), p->phone(), start + static_cast<size_t>(line.length()) <= cut,
                    start >= cut});
  }
  auto country = book->copyAccessType(kAccessAll);
  country->filterByCountryCode("US");

  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);

  size_t kept = 0;
  for (unsigned i = 0; i < book->count(); ++i) {
    POPRef p = book->pop(static_cast<int>(i));
    const Seen& s = seen[i];
    EXPECT_EQ(p->popID(), s.id);
    if (s.kept) {
      ++kept;
      EXPECT_EQ(p->city(), s.city) << s.id;
      EXPECT_EQ(p->phone(), s.phone) << s.id;
    } else if (s.lost) {
      EXPECT_EQ(p->countryCode(), std::string(static_cast<size_t>(p->primaryLine()->length()), '\0')) << s.id;
      for (int n = 1; n < 35; ++n) {
        EXPECT_EQ(p->field(n), "") << s.id << " field " << n;
      }
    }
    p->description();
    p->location();
  }
  EXPECT_GT(kept, 1000u);
  EXPECT_LT(kept, 2000u);
  EXPECT_EQ(book->popForID(seen.back().id), book->pop(static_cast<int>(book->count() - 1)));
  for (int field : {-1, 2, 4, 14, 31}) {
    auto sorted = country->copy();
    sorted->sortByField(field, 1);
    EXPECT_EQ(sorted->count(), country->count());
  }
  auto narrowed = book->copyAccessType(kAccessModem);
  narrowed->filterByCountryCode("US");
  narrowed->filterByRegionCode("USNY");
  narrowed->getCityNames();
  narrowed->regionNames();
  // A new index build reads the file as it now is: only the records still there are taken.
  book->filterByAccessType(kAccessAll);
  EXPECT_LT(book->count(), 3000u);
}

// The index is built on two threads from the mapped file. A file truncated between its loading and
// the build takes the pages of both halves away: neither thread may crash, and the build takes the
// records before the cut, as a build of the shortened file would.
TEST(PhoneBookLoad, TruncatedBeforeATwoThreadBuild) {
  test::TestEnvironment env;
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    lines.push_back(pop(i % 2 ? "US" : "GB", "USNY", "City" + std::to_string(i % 17),
                        std::to_string(100000 + (i * 7919) % 40000), "4", {{3, std::to_string(i % 50)}}));
  }
  loadBook(env, {pop("US", "USNY", "A", "1", "4")});  // the tables
  const std::string path = env.configDir() + "/pbook.txt";
  test::writeFile(path, test::joinLines(lines));
  auto file = CSVFile::fileWithPath(path);
  ASSERT_TRUE(file->contentsArray()->at(0)->isMapped());
  ASSERT_EQ(file->count(), 40000);
  const int kept = 12345;  // records wholly before the cut, which falls at the start of the next one
  const auto cut = static_cast<off_t>(file->getLine(kept).start());
  const uint64_t vanished = MappedFile::vanishedPages();
  ASSERT_EQ(::truncate(path.c_str(), cut), 0);

  auto book = PhoneBook::create();
  book->loadWithPhoneFile(std::move(file), {});
  EXPECT_GT(MappedFile::vanishedPages(), vanished);
  test::writeFile(path, test::joinLines(std::vector<std::string>(lines.begin(), lines.begin() + kept)));
  auto shortened = PhoneBook::create();
  shortened->load({});
  EXPECT_EQ(ids(*book), ids(*shortened));
  EXPECT_EQ(book->count(), static_cast<unsigned>(kept));

  book->numberListFields();
  auto us = book->copyAccessType(kAccessAll);
  us->filterByCountryCode("US");
  us->filterByAreaCode("7");
  us->sortByField(2, 1);
  EXPECT_GT(us->count(), 0u);
}

}  // namespace
}  // namespace zavro
