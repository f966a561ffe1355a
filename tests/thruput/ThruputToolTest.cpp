// thruput's options applied to a record in this process, at times the test chooses.
#include <gtest/gtest.h>

#include <string>

#include "ThruputTool.h"
#include "sqm/SqmRecord.h"

namespace zavro::thruput {
namespace {

TEST(ThruputApply, TimesAreMeasuredFromTheEventsOfEarlierRuns) {
  SqmRecord record;
  EXPECT_EQ(applyOptions(parseOptions({"-b"}), record, 100.0), "");
  EXPECT_EQ(record.dialStartTime(), 100.0);
  EXPECT_EQ(record.toolUsed(), "MacOS 4.21");

  applyOptions(parseOptions({"-u", "ann@corp"}), record, 130.5);
  EXPECT_EQ(record.dialStopTime(), 130.5);
  EXPECT_DOUBLE_EQ(record.timeToConnect(), 30.5);
  EXPECT_EQ(record.userID(), "ann@corp");

  applyOptions(parseOptions({"-r", "7", "-u", "ann@corp"}), record, 200.5);
  EXPECT_DOUBLE_EQ(record.sessionLength(), 70.0);
  EXPECT_EQ(record.disconnectReason(), 7);
}

TEST(ThruputApply, EventsWithoutTheirStartLeaveTheIntervalUnset) {
  SqmRecord record;
  applyOptions(parseOptions({"-u", "ann@corp", "-r", "3"}), record, 50.0);
  EXPECT_EQ(record.timeToConnect(), 0.0);  // no -b before it
  EXPECT_EQ(record.dialStopTime(), 50.0);
  EXPECT_EQ(record.sessionLength(), 0.0);  // letters apply in order: -r came before the stop of -u
}

TEST(ThruputApply, NumbersLocationAndServer) {
  SqmRecord record;
  const std::string server =
      applyOptions(parseOptions({"-n", "-e", "12x", "-l", "US,CA", "-h", "http://a/s", "http://b/s"}), record, 1.0);
  EXPECT_TRUE(server == "http://a/s" || server == "http://b/s") << server;
  EXPECT_EQ(record.serverURL(), server);
  EXPECT_EQ(record.errorCode(), 12);  // the leading digits, as before
  EXPECT_EQ(record.popCountryCode(), "US");
  EXPECT_EQ(record.popRegionCode(), "CA");
  EXPECT_EQ(record.popCity(), "");

  EXPECT_EQ(applyOptions(parseOptions({"-n", "-h"}), record, 2.0), "");  // -h without an address
}

}  // namespace
}  // namespace zavro::thruput
