// SqmRecord: encodings and the write-once rule, masking, events, every field of the schema through the
// store and the export line, and the dial history.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/InterfaceInfo.h"
#include "runtime/DistributedLock.h"
#include "runtime/LogFile.h"
#include "sqm/SqmRecord.h"
#include "sqm/SqmStore.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using test::readFile;

// Tests SqmRecord, the per-attempt connection record. The tests cover value encodings, the rule
// that a field keeps its first value, hiding of dial-up or broadband fields, the export formatters
// and access-type letters, and the path each schema field takes into the store file and the
// 46-column export line. They also cover the shared record guarded by a lock and the event methods
// that stamp times. Finally they check exporting the previous attempt together with the throughput
// history, and how the store and its directories are laid out on disk. localDate() builds dates in
// the record's reference time base, and exportColumns() splits an export line back into its quoted
// fields.
constexpr double kUnixToReference = 978307200.0;

// Reference date of a local wall-clock time, plus a fraction of a second.
double localDate(int year, int month, int day, int hour, int minute, int second, double fraction) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that local date.
  t.tm_isdst = -1;
  // mktime gives Unix seconds for local time; subtracting the constant shifts the count to start
  // at 2001-01-01 UTC.
  return static_cast<double>(std::mktime(&t)) - kUnixToReference + fraction;
}

std::vector<std::string> exportColumns(const std::string& line) {
  std::vector<std::string> out;
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  size_t i = 0;
  // Only quoted columns are collected, and the loop ends at the first character that is not a
  // quote; for "a","" followed by a newline it yields a and an empty string.
  while (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    out.push_back(line.substr(i + 1, close - i - 1));
    i = close + 1;
    if (i < line.size() && line[i] == ',') {
      ++i;
    }
  }
  return out;
}

// A dial-up attempt whose values are all distinct, so each column can be recognised in the export.
SqmAttempt dialupAttempt() {
  SqmAttempt a;
  a.popID = "1001";
  a.popAccessType = 0x4;
  a.countryCode = "US";
  a.regionCode = "CA";
  a.city = "San Jose";
  a.areaCode = "408";
  a.phone = "5550100";
  a.scriptFile = "Generic";
  a.loginString = "zavro/jdoe@example.net";
  a.computedDialString = "1 408 5550100";
  a.safeDialString = "1 408 5550100";
  a.userName = "jdoe";
  a.domain = "example.net";
  a.dialDevice = "Modem Port";
  a.osLanguage = "en";
  a.dialerLanguage = "English";
  a.dialerVersion = "1.0.0";
  a.profileID = 77;
  a.sendDataToServer = true;
  a.serverURL = "sqm.example.net/servlets/loader";
  return a;
}

class SqmRecordTest : public ::testing::Test {
 protected:
  test::TestEnvironment env;
};

TEST_F(SqmRecordTest, FreshRecordDefaults) {
  SqmRecord record;
  EXPECT_TRUE(record.isDialup());
  EXPECT_EQ(record.connectionType(), "Regular");
  EXPECT_EQ(record.errorCode(), 0);
  EXPECT_EQ(record.osVersion().rfind("Linux", 0), 0u);
  // A new record counts as touched even before any setter has been called.
  EXPECT_TRUE(record.isTouched());
  EXPECT_EQ(record.uniqueSessionID(), "");
}

TEST_F(SqmRecordTest, EncodingsAndWriteOnce) {
  SqmRecord r;
  r.setBool(true, "UserCanceled");
  EXPECT_EQ(r.fields().at("UserCanceled"), "Yes");
  r.setString(std::string("yES"), "UserCanceled");
  // Booleans are read case-insensitively: yES is true and an empty string is false.
  EXPECT_TRUE(r.userCanceled());
  r.setString(std::string(""), "UserCanceled");
  EXPECT_FALSE(r.userCanceled());
  r.setString(std::nullopt, "PopType");
  // Setting nullopt removes the key rather than storing an empty value.
  EXPECT_EQ(r.fields().count("PopType"), 0u);
  r.setInteger(-7, "ErrorCode");
  EXPECT_EQ(r.fields().at("ErrorCode"), "-7");

  r.setDialStartTime(100.5);
  r.setDialStartTime(200.0);
  // The dial start time is written once, so the second value is ignored.
  EXPECT_DOUBLE_EQ(*r.dialStartTime(), 100.5);
  EXPECT_FALSE(r.dialStopTime().has_value());
  // A value this small counts as unset, which leaves the next setter free to write 3.0.
  r.setTimeToConnect(0.0000001);  // below the threshold: still counts as unset
  r.setTimeToConnect(3.0);
  r.setTimeToConnect(9.0);
  EXPECT_DOUBLE_EQ(r.timeToConnect(), 3.0);
}

TEST_F(SqmRecordTest, DialupAndBroadbandMasking) {
  SqmRecord r;
  r.setBaudRate(std::string("52000"));
  r.setAccessProcedure(std::string("GI"));
  EXPECT_EQ(r.baudRate(), "52000");
  // The access procedure is hidden while the record is dial-up, and the baud rate is hidden for
  // broadband.
  EXPECT_EQ(r.accessProcedure(), "");
  r.setIsDialup(false);
  EXPECT_EQ(r.baudRate(), "");
  EXPECT_EQ(r.accessProcedure(), "GI");
  // Hiding affects only what the getters return; the stored field keeps its value.
  EXPECT_EQ(r.fields().at("BaudRate"), "52000");  // kept
}

TEST_F(SqmRecordTest, AccessTypeLetters) {
  struct Case {
    uint32_t pop;
    uint32_t requested;
    const char* letter;
  } cases[] = {{0x4, 0xFFFFFFFF, "D"}, {0x7, 0x3, "I"}, {0x100, 0x187, "P"},    {0x8, 0x78, "E"},
               {0x20, 0x70, "W"},      {0x4, 0x78, ""}, {0xC, 0xFFFFFFFF, "D"}, {0x18, 0x10, "W"}};
  // Each case pairs a POP's access type with the requested mask and gives the expected letter. The
  // pair 0x4 and 0x78, whose bits do not overlap, yields no letter.
  for (const auto& c : cases) {
    EXPECT_EQ(SqmRecord::accessTypeLetter(c.pop, c.requested), c.letter) << std::hex << c.pop << " " << c.requested;
  }
}

TEST_F(SqmRecordTest, ExportFormatters) {
  EXPECT_EQ(SqmRecord::formatDateForExport(std::nullopt), "");
  EXPECT_EQ(SqmRecord::formatDateForExport(localDate(2026, 3, 4, 12, 0, 0, 0.9996)), "2026-03-04 12:00:00.1000");
  // A fraction of 0.0004 rounds down to .000 milliseconds.
  EXPECT_EQ(SqmRecord::formatDateForExport(localDate(2026, 3, 4, 12, 0, 0, 0.0004)), "2026-03-04 12:00:00.000");
  EXPECT_EQ(SqmRecord::formatDateForExport(localDate(2004, 3, 3, 14, 5, 9, 0.25)), "2004-03-03 14:05:09.250");
  // Intervals are rounded to whole seconds; 0 and anything below the threshold export as empty,
  // while 0.4 exports as 0.
  EXPECT_EQ(SqmRecord::formatIntervalForExport(0.4), "0");
  EXPECT_EQ(SqmRecord::formatIntervalForExport(0.0), "");
  EXPECT_EQ(SqmRecord::formatIntervalForExport(0.000001), "");
  // 2.5 rounds up to 3, and 61.49 rounds down to 61.
  EXPECT_EQ(SqmRecord::formatIntervalForExport(2.5), "3");
  EXPECT_EQ(SqmRecord::formatIntervalForExport(61.49), "61");
  uint32_t address = 0;
  // The four bytes are written in memory order, so the address is in network byte order regardless
  // of the host.
  auto* b = reinterpret_cast<unsigned char*>(&address);
  b[0] = 192;
  b[1] = 0;
  b[2] = 2;
  b[3] = 33;
  EXPECT_EQ(SqmRecord::formatIPAddressForExport(address), "192.0.2.33");
}

TEST_F(SqmRecordTest, TheAttemptsRecorderKeepsItsFirstCodesAndTheRecordTakesThem) {
  SqmRecorder sqm;
  EXPECT_EQ(sqm.error(), 0);
  // With nothing recorded, the error is 0 and the disconnect code is 100.
  EXPECT_EQ(sqm.disconnectCode(), 100);
  sqm.recordError(12);
  sqm.recordError(15);
  // The recorder keeps the first error and the first disconnect code it is given; later ones are
  // ignored.
  EXPECT_EQ(sqm.error(), 12);
  sqm.recordDisconnectCode(1);
  sqm.recordDisconnectCode(2);
  EXPECT_EQ(sqm.disconnectCode(), 1);

  // Creates the shared record, stores it and releases it through preConnect.
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "1 408 5550100")->preConnect();
  // A recorder with nothing recorded leaves the stored codes alone.
  SqmRecorder empty;
  // An empty recorder supplies no codes, so the stored defaults stay.
  auto record = SqmRecord::sharedRecord(&empty);
  EXPECT_EQ(record->errorCode(), 0);
  EXPECT_EQ(record->disconnectReason(), 100);
  record->releaseSharedLock();
  // preDial with the filled recorder copies 12 and 1 into the record and saves them.
  SqmRecord::sharedRecord(&sqm)->preDial();
  // Read later without the recorder (another process, the next attempt's export): the codes were saved.
  record = SqmRecord::sharedRecord();
  EXPECT_EQ(record->errorCode(), 12);
  EXPECT_EQ(record->disconnectReason(), 1);
  // Read-only uses in these tests release the lock with false.
  record->releaseSharedLock(false);
}

TEST_F(SqmRecordTest, AttemptFields) {
  SqmAttempt a = dialupAttempt();
  // The requested mask accepts everything, and the dial string matches the computed one, so the
  // POP's own values are used.
  SqmRecord same(a, 0xFFFFFFFF, a.computedDialString);
  EXPECT_EQ(same.popID(), "1001");
  EXPECT_EQ(same.destinationPhoneNumber(), a.safeDialString);
  // The user ID is the part of the login string after the prefix and slash.
  EXPECT_EQ(same.userID(), "jdoe@example.net");
  // The modem phone number is built as area code, a slash, then the number.
  EXPECT_EQ(same.modemPhoneNumber(), "408/5550100");
  EXPECT_EQ(same.profileID(), "77");
  EXPECT_EQ(same.accessType(), "D");
  EXPECT_TRUE(same.sendDataToServer());
  SqmRecord edited(a, 0xFFFFFFFF, "9,1 408 5550100");
  // A dial string that differs from the computed one marks the POP as user and exports the string
  // exactly as dialed.
  EXPECT_EQ(edited.popID(), "user");
  EXPECT_EQ(edited.destinationPhoneNumber(), "9,1 408 5550100");

  SqmAttempt wifi = a;
  wifi.popAccessType = 0x10;
  wifi.accessProcedure = "GI";
  // A POP of access type 0x10 under mask 0x78 is a broadband attempt, regardless of the dial
  // string.
  SqmRecord bb(wifi, 0x78, "anything");
  EXPECT_FALSE(bb.isDialup());
  EXPECT_EQ(bb.popID(), "1001");
  EXPECT_EQ(bb.accessType(), "W");
  EXPECT_EQ(bb.accessProcedure(), "GI");
}

TEST_F(SqmRecordTest, BroadbandExportEmptiesDialupColumns) {
  SqmAttempt wifi = dialupAttempt();
  wifi.popAccessType = 0x10;
  SqmRecord r(wifi, 0x78, "");
  r.setBaudRate(std::string("52000"));
  r.setRasVersion(std::string("x"));
  auto columns = exportColumns(r.exportLine());
  ASSERT_EQ(columns.size(), 46u);
  // The column numbers are 1-based, so each is reduced by one to index the vector.
  for (int column : {4, 5, 12, 14, 26, 34}) {  // 1-based: Ras, Device, DestPhone, PopScript, Baud, ModemPhone
    EXPECT_EQ(columns[static_cast<size_t>(column - 1)], "") << "column " << column;
  }
  EXPECT_EQ(columns[0], "jdoe@example.net");
  EXPECT_EQ(columns[12], "1001");
  EXPECT_EQ(columns[14], "Regular");
  EXPECT_EQ(columns[29], "0");  // ErrorCode
  EXPECT_EQ(columns[45], "W");  // AccessType
}

TEST_F(SqmRecordTest, EveryFieldReachesTheStoreAndItsColumn) {
  env.apply();
  for (const bool dialup : {true, false}) {
    SCOPED_TRACE(dialup ? "dial-up" : "broadband");
    // newRecordWithAttempt returns the shared record with its lock held; the release further down
    // stores it.
    auto record = SqmRecord::newRecordWithAttempt(SqmAttempt{}, 0, "");
    record->setIsDialup(dialup);
    // A distinct value per field, set through its type; and what its column should then read.
    std::vector<std::string> expected;
    int n = 0;
    for (const SqmField& field : kSqmFields) {
      ++n;
      const std::string key = field.key;
      // Never fields are not set: their column exports empty and they are absent from the store.
      if (field.source == SqmSource::Never) {
        expected.push_back("");
        continue;
      }
      std::string text = "v" + std::to_string(n);
      switch (field.type) {
        case SqmType::String:
          record->setString(text, key);
          break;
        case SqmType::Bool:
          // IsDialup stays as setIsDialup left it, so the hiding under test does not change.
          if (key != "IsDialup") {
            record->setBool(true, key);
          }
          break;
        case SqmType::Integer:
          record->setInteger(-n, key);
          text = std::to_string(-n);
          break;
        case SqmType::Real:
        case SqmType::Interval:
          // Real and interval values export rounded to whole numbers: n plus 0.4 becomes n.
          record->setFloat(n + 0.4, key);
          text = std::to_string(n);
          break;
        case SqmType::Date:
          record->setDate(localDate(2024, 2, 29, 23, 0, n, 0.25), key);
          // Second n with a quarter-second fraction; for example, n of 7 exports 23:00:07.250.
          text = "2024-02-29 23:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".250";
          break;
      }
      // A field hidden for this kind of attempt is still stored but exports an empty column.
      const bool masked =
          (field.scope == SqmScope::DialupOnly && !dialup) || (field.scope == SqmScope::BroadbandOnly && dialup);
      if (field.exported) {
        expected.push_back(masked ? "" : text);
      }
    }
    const std::map<std::string, std::string> fields = record->fields();
    const std::string line = record->exportLine();
    EXPECT_EQ(exportColumns(line), expected);
    record->releaseSharedLock();

    // Stored whole: read back, the record exports the same line.
    auto read = readSqmStore(SqmRecord::sqmPath(0, "SqmRecord.plist"));
    ASSERT_TRUE(read) << read.error().message;
    const std::map<std::string, std::string>& stored = *read;
    // The store holds exactly the in-memory fields, and the reread record must export the same
    // line.
    EXPECT_EQ(stored, fields);
    for (const SqmField& field : kSqmFields) {
      EXPECT_EQ(stored.count(field.key), field.source == SqmSource::Never ? 0u : 1u) << field.key;
    }
    auto reread = SqmRecord::sharedRecord();
    EXPECT_EQ(reread->exportLine(), line);
    reread->releaseSharedLock(false);
  }
}

TEST_F(SqmRecordTest, StoredNumbersKeepTheirPointUnderAGermanLocale) {
  // Copies the current locale's name before changing it, so it can be restored at the end.
  const std::string saved = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
  char shown[16];
  std::snprintf(shown, sizeof shown, "%.1f", 2.5);
  // This confirms the locale formats with a comma, so a stored 2.500000 shows that the record's
  // format ignores the locale.
  ASSERT_STREQ(shown, "2,5");  // the locale really writes a decimal comma
  auto record = SqmRecord::newRecordWithAttempt(SqmAttempt{}, 0, "");
  record->setFloat(2.5, "DownloadThruput");
  EXPECT_EQ(record->fields().at("DownloadThruput"), "2.500000");
  record->releaseSharedLock();
  auto reread = SqmRecord::sharedRecord();
  // The text read back parses to 2.5 even under the comma locale.
  EXPECT_DOUBLE_EQ(reread->floatForKey("DownloadThruput"), 2.5);
  reread->releaseSharedLock(false);
  setlocale(LC_ALL, saved.c_str());
}

TEST_F(SqmRecordTest, AValueWithLineBreaksStaysOnTheAttemptsOneLine) {
  SqmAttempt a = dialupAttempt();
  // The city contains a newline, quotes, a carriage return and an embedded NUL; sizeof minus one
  // keeps that NUL and drops only the terminator.
  const char raw[] = "Row\n\"injected\",\"x\r\0z";
  a.city = std::string(raw, sizeof raw - 1);
  SqmRecord r(a, 0x4, "");
  const std::string line = r.exportLine();
  EXPECT_EQ(line.find_first_of(std::string("\r\0", 2)), std::string::npos);
  // The export line contains no carriage return or NUL, and its only newline is the final one.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST_F(SqmRecordTest, AHolderWhoseLockWasBrokenRedoesItsChangeOnTheStoredRecord) {
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "")->preConnect();
  auto slow = SqmRecord::sharedRecord();
  ASSERT_TRUE(slow->lockIsHeld());
  slow->setString(std::string("slow"), "Alpha");
  slow->setDialStartTime(100.0);
  // Meanwhile its lock is broken and another update lands, with a dial start time of its own.
  ASSERT_TRUE(DistributedLock(SqmRecord::sqmPath(1, "SqmRecord.lock")).breakLock());
  auto quick = SqmRecord::sharedRecord();
  ASSERT_TRUE(quick->lockIsHeld());
  quick->setString(std::string("quick"), "Beta");
  quick->setDialStartTime(50.0);
  quick->releaseSharedLock();
  slow->releaseSharedLock();
  // Even with its lock broken, the slow holder's release reports no error.
  EXPECT_EQ(slow->lastError(), "");

  auto stored = SqmRecord::sharedRecord();
  EXPECT_EQ(stored->stringForKey("Alpha"), "slow");
  // The slow release reapplied its change onto the stored record, which already held the quick
  // update, so both survive.
  EXPECT_EQ(stored->stringForKey("Beta"), "quick");
  // The quick save wrote the dial start time first, and since that field is written once, the slow
  // holder's 100 is dropped.
  EXPECT_EQ(stored->dialStartTime(), 50.0);  // written once: the first save's value stays
  EXPECT_EQ(stored->popCity(), "San Jose");
}

TEST_F(SqmRecordTest, EventsKeepFirstValues) {
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "1 408 5550100")->preConnect();
  SqmRecord::sharedRecord()->preDial();
  auto first = SqmRecord::sharedRecord()->dialStartTime();
  ASSERT_TRUE(first.has_value());
  SqmRecord::sharedRecord()->preDial();
  // A second preDial keeps the first start time.
  EXPECT_EQ(SqmRecord::sharedRecord()->dialStartTime(), first);

  SqmRecord::sharedRecord()->cancel();
  auto afterCancel = SqmRecord::sharedRecord();
  double length = afterCancel->sessionLength();
  EXPECT_TRUE(afterCancel->dialStopTime().has_value());
  afterCancel->releaseSharedLock(false);
  SqmRecord::sharedRecord()->disconnect();
  // disconnect after cancel leaves the session length that cancel computed.
  EXPECT_EQ(SqmRecord::sharedRecord()->sessionLength(), length);
}

TEST_F(SqmRecordTest, ConnectedAttemptTimesAndAddresses) {
  uint32_t client = 0;
  uint32_t gateway = 0;
  reinterpret_cast<unsigned char*>(&client)[0] = 10;
  reinterpret_cast<unsigned char*>(&client)[3] = 7;
  reinterpret_cast<unsigned char*>(&gateway)[0] = 10;
  reinterpret_cast<unsigned char*>(&gateway)[3] = 1;
  InterfaceInfo::install(std::make_shared<FixedInterfaceInfo>(DefaultInterface{"ppp0", client, gateway}));
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "1 408 5550100")->preConnect();
  SqmRecord::sharedRecord()->preDial();
  SqmRecord::sharedRecord()->modemNegotiated();
  SqmRecord::sharedRecord()->preTunnel();
  SqmRecord::sharedRecord()->tunnel();
  SqmRecord::sharedRecord()->postConnect();
  auto r = SqmRecord::sharedRecord();
  // The fixed interface information is removed before the checks, so a failing assertion cannot
  // leave it installed.
  InterfaceInfo::install(nullptr);
  ASSERT_TRUE(r->dialStopTime() && r->dialStartTime() && r->vpnStopTime() && r->modemNegotiateTime());
  // The time to connect is dial stop minus dial start, to within 1e-5.
  EXPECT_NEAR(r->timeToConnect(), *r->dialStopTime() - *r->dialStartTime(), 1e-5);
  EXPECT_GE(*r->vpnStopTime(), *r->vpnStartTime());
  EXPECT_EQ(r->clientIP(), "10.0.0.7");
  EXPECT_EQ(r->serverIP(), "10.0.0.1");
}

TEST_F(SqmRecordTest, ExportAppendsLineAndHistoryAndDeletesStore) {
  // Each line of the error table is code, message and recommendation; the 7 line has no
  // recommendation.
  env.writeConfig("sqmview.err", "500,Update failed,Run the update again\n7,Short line\n");
  env.apply();
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "1 408 5550100")->preConnect();
  SqmRecorder sqm;
  // The error is recorded after preConnect, so it reaches the export only through the recorder
  // passed to the next attempt.
  sqm.recordError(500);  // after the attempt's last event
  std::string store = SqmRecord::sqmPath(0, "SqmRecord.plist");
  EXPECT_TRUE(test::fileExists(store));
  // The next attempt exports this one, with what its recorder holds.
  SqmRecord::newRecordWithAttempt(dialupAttempt(), 0x4, "1 408 5550100", &sqm)->releaseSharedLock(false);
  // Exporting the previous attempt deletes its store file.
  EXPECT_FALSE(test::fileExists(store));
  // The first attempt exported the (missing) record before it; this attempt's line is the last.
  std::string data = readFile(SqmRecord::sqmPath(0, "SqmData.txt"));
  // Two lines: the first attempt exported a missing previous record, and the second line is this
  // attempt.
  ASSERT_EQ(std::count(data.begin(), data.end(), '\n'), 2);
  auto columns = exportColumns(data.substr(data.find('\n') + 1));
  ASSERT_EQ(columns.size(), 46u);
  EXPECT_EQ(columns[29], "500");
  EXPECT_EQ(columns[44], "100");  // DisconnectReason: none
  std::string history = readFile(env.logDir() + "/thruput.log");
  EXPECT_NE(history.find("Error code\t500\nSQM Unique Session ID\t\n"), std::string::npos) << history;
  EXPECT_NE(history.find("Error message\tUpdate failed\nRecommendation\tRun the update again\n"), std::string::npos);
  // A row of 42 equals signs separates the entries in the history.
  EXPECT_NE(history.find("\n" + std::string(42, '=') + "\n"), std::string::npos);

  // Without a table line, and with a line of two fields.
  for (auto [code, message, recommendation] : {std::tuple{7, "Short line", ""}, std::tuple{9, "Unknown", ""}}) {
    SqmRecord r;
    r.setErrorCode(code);
    auto block = r.historyBlock();
    // A history block has 12 lines: the user name first, the message at index 9 and the
    // recommendation at index 10.
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[9], std::string("Error message\t") + message);
    EXPECT_EQ(block[10], std::string("Recommendation\t") + recommendation);
    EXPECT_EQ(block[0], "User name/realm\t");
  }
}

TEST_F(SqmRecordTest, MissingStoreStillExportsDefaults) {
  SqmRecorder sqm;
  sqm.recordError(678);
  // With no store file, the record starts from defaults, but it still takes the recorder's error.
  auto previous = SqmRecord::sharedRecord(&sqm);  // nothing stored
  previous->appendToDataFile();
  previous->releaseSharedLock(false);
  auto columns = exportColumns(readFile(SqmRecord::sqmPath(0, "SqmData.txt")));
  ASSERT_EQ(columns.size(), 46u);
  EXPECT_EQ(columns[14], "Regular");
  EXPECT_EQ(columns[29], "678");
  // The second column holds the OS version, which begins with Linux.
  EXPECT_EQ(columns[1].rfind("Linux", 0), 0u);
}

TEST_F(SqmRecordTest, StoreRoundTripAndFolders) {
  std::string path = SqmRecord::sqmPath(0, "SqmRecord.plist");
  EXPECT_EQ(path, env.supportDir() + "/SqmRecord.plist");
  // Index 0 points to the support directory and index 1 to the lock directory.
  EXPECT_EQ(SqmRecord::sqmPath(1, "SqmRecord.lock"), env.env().lockDir() + "/SqmRecord.lock");
  // Quotes, angle brackets, an ampersand and an empty value must all survive being written and
  // read back.
  std::map<std::string, std::string> fields{{"A", "1"}, {"Quote", "a \"b\" <c> & d"}, {"Empty", ""}};
  ASSERT_TRUE(writeSqmStore(path, fields));
  auto back = readSqmStore(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, fields);
  test::writeFile(path, "<?xml version=\"1.0\"?><plist><dict><key>A</key>");
  back = readSqmStore(path);
  ASSERT_FALSE(back);
  // A truncated store is reported as invalid input, while a missing store is reported as not
  // found.
  EXPECT_EQ(back.error().kind, ErrorKind::InvalidInput);
  std::filesystem::remove(path);
  EXPECT_EQ(readSqmStore(path).error().kind, ErrorKind::NotFound);
}

TEST_F(SqmRecordTest, PlainFileWhereFolderBelongs) {
  // A regular file standing in for the product folder is replaced by the folder ...
  test::writeFile(env.env().dataHome() + "/Zavro", "junk");
  std::string path = SqmRecord::sqmPath(0, "SqmData.txt");
  // Resolving any path under index 0 creates the folder in place of the plain file.
  EXPECT_TRUE(std::filesystem::is_directory(env.env().dataHome() + "/Zavro/ZavroConnect"));
  // ... but a symbolic link is never followed or removed.
  std::string lockBase = env.env().tempDir() + "/Zavro";
  std::string target = env.root().mkdir("elsewhere");
  std::filesystem::create_symlink(target, lockBase);
  SqmRecord::sqmPath(1, "x.lock");
  // The symbolic link at the lock folder's place is left exactly as it was.
  EXPECT_TRUE(std::filesystem::is_symlink(lockBase));
  (void)path;
}

}  // namespace
}  // namespace zavro
