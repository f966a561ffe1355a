// Result: a value or an error travels through, and a failure is not mistaken for a value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/Result.h"

namespace zavro {
namespace {

Result<int> parsePositive(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return fail(ErrorKind::InvalidInput, "'" + text + "' is not a number");
  }
  return std::stoi(text);
}

// Passes the callee's error on unchanged, as callers up the layers do.
Result<void> checkBelowTen(const std::string& text) {
  auto n = parsePositive(text);
  if (!n) {
    return n.error();
  }
  if (*n >= 10) {
    return fail(ErrorKind::InvalidInput, text + " is too large");
  }
  return {};
}

TEST(Result, CarriesValueOrErrorAcrossCalls) {
  struct Row {
    const char* input;
    bool ok;
    const char* message;
  };
  const Row rows[] = {
      {"7", true, ""},
      {"12", false, "12 is too large"},
      {"x1", false, "'x1' is not a number"},
      {"", false, "'' is not a number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto result = checkBelowTen(row.input);
    EXPECT_EQ(result.ok(), row.ok);
    EXPECT_EQ(static_cast<bool>(result), row.ok);
    if (!row.ok) {
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidInput);
      EXPECT_EQ(result.error().message, row.message);
    }
  }
}

TEST(Result, ValueOrFallsBackOnlyOnError) {
  EXPECT_EQ(parsePositive("42").valueOr(-1), 42);
  EXPECT_EQ(parsePositive("0").valueOr(-1), 0);  // a zero value is still a value
  EXPECT_EQ(parsePositive("nope").valueOr(-1), -1);
}

TEST(Result, MovesOutValuesThatCannotBeCopied) {
  auto make = [](bool good) -> Result<std::unique_ptr<std::string>> {
    if (!good) {
      return fail(ErrorKind::NotFound, "none");
    }
    return std::make_unique<std::string>("kept");
  };
  auto good = make(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, "kept");
  std::unique_ptr<std::string> taken = std::move(good).value();
  EXPECT_EQ(*taken, "kept");
  EXPECT_EQ(make(false).error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace zavro
