// The master phonebook's customer-POP placement: the CustomerPopSortFlag of config.ini, plain or scrambled.
#include <gtest/gtest.h>

#include "engine/MasterPhoneBook.h"
#include "phonebook/PhoneBook.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Each byte is XORed with 255 minus its position modulo 256 (byte 0 with 255, byte 1 with 254,
// byte 256 with 255 again), so applying it twice gives the input back; the scrambled_last case
// expects a config.ini in this form to read like its plain text.
std::string scramble(std::string bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (255 - (i % 256)));
  }
  return bytes;
}

TEST(MasterPhoneBook, CustomerPopSortFlagTable) {
  struct Case {
    const char* name;
    std::optional<std::string> configIni;
    bool first;
  };
  // Only "last" and "1" move customer POPs last here; section and key match without case, and in
  // later_line_wins the second [profile] block's "f" overrides the earlier "last".
  const Case cases[] = {
      {"no_file", std::nullopt, true},
      {"no_key", "[Profile]\nCustomerID=7\n", true},
      {"last", "[Profile]\nCustomerPopSortFlag=last\n", false},
      {"first_upper", "[PROFILE]\r\ncustomerpopsortflag = First\r\n", true},
      {"zero", "[Profile]\nCustomerPopSortFlag=0\n", true},
      {"one", "[Profile]\nCustomerPopSortFlag=1\n", false},
      {"empty", "[Profile]\nCustomerPopSortFlag=\n", true},
      {"other_section", "[Zavro]\nCustomerPopSortFlag=last\n", true},
      {"later_line_wins", "[Profile]\nCustomerPopSortFlag=last\n[Other]\n[profile]\nCustomerPopSortFlag=f\n", true},
      {"comment", "[Profile]\n;CustomerPopSortFlag=last\n", true},
      {"scrambled_last", scramble("[Profile]\nCustomerPopSortFlag=last\n"), false},
  };
  for (const auto& c : cases) {
    // Built inside the loop, so each case gets its own environment, and a case without configIni
    // writes no file into it.
    test::TestEnvironment env;
    if (c.configIni) {
      env.writeConfig("config.ini", *c.configIni);
    }
    // The free function and the loaded master book must agree on the placement.
    EXPECT_EQ(customerPOPsSortFirst(), c.first) << c.name;
    auto book = loadMasterPhoneBook({});
    EXPECT_EQ(book->sortCustomerPOPsFirst(), c.first) << c.name;
    // Copies keep the master's placement.
    EXPECT_EQ(book->copyAccessType(0x4)->sortCustomerPOPsFirst(), c.first) << c.name;
  }
}

}  // namespace
}  // namespace zavro
