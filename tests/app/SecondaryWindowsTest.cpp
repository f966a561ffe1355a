// The status view's time, the POP information rows, the About window and the dial history.
#include <QPlainTextEdit>

#include "AppFixture.h"
#include "app/SecondaryWindows.h"
#include "app/Sheets.h"
#include "runtime/LogFile.h"

namespace zavro::test {
namespace {

// formatConnectTime is checked on its own first, then through a view whose title label depends
// only on the second argument of setConnectTime.
TEST(StatusView, ConnectTimeFormat) {
  application();
  struct Case {
    std::uint32_t seconds;
    const char* text;
  };
  // Hours neither wrap at 24 nor stop at two digits: 360000 seconds is exactly 100 hours, so the
  // text is 100:00:00. 3725 seconds splits into 1 h, 2 min and 5 s, giving 01:02:05.
  const Case cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {59, "00:00:59"}, {360000, "100:00:00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(StatusWindowController::formatConnectTime(c.seconds), c.text) << c.seconds;
  }
  StatusWindowController view;
  // The seconds value is 5 in both calls, so only the flag changes the title: false gives the
  // connecting wording and true the connected one.
  view.setConnectTime(5, false);
  EXPECT_EQ(view.findChild<QLabel*>("connectTimeTitle")->text(), "Connecting time:");
  view.setConnectTime(5, true);
  EXPECT_EQ(view.findChild<QLabel*>("connectTimeTitle")->text(), "Connect time:");
}

TEST_F(AppTest, POPInformationRows) {
  // ShowPrice turns on the price row and the currency section asks for a conversion. The expected
  // prices below are what the window shows under this configuration.
  env.writeConfig("config.ini", "[Profile]\nShowPrice=1\n[Currency]\nApplyConversion=1\nConversionRate=2\n");
  env.apply();
  open();
  auto book = window->masterPhoneBook();
  struct Case {
    const char* id;
    std::uint32_t access;
    QString location;
    QStringList labels;
    QStringList values;
    QString supportPhone;
  };
  // Each case gives a POP ID, the access kind passed to setPOP, and the seven label and value rows
  // expected. An empty values list marks the broadband case, whose location and speed are checked
  // only loosely.
  const Case cases[] = {
      {"100102",
       4,
       "Los Angeles, California, United States (100102)",
       {"Phone:", "Speed:", "Encryption:", "QoS:", "Script:", "Price:", ""},
       {"213 555-0147", "56000", "", "4", "ZavroModem", "0.20", ""},
       "1-800-555-0199"},
      // The ISDN record of a POP that also has a modem record.
      {"100101",
       3,
       "San Francisco, California, United States (100101)",
       {"Phone:", "Speed:", "Encryption:", "QoS:", "Script:", "Price:", ""},
       {"415 555-0135", "128000", "", "4", "ZavroISDN", "0.30", ""},
       "1-800-555-0199"},
      // Broadband: no support phone, no price shown (broadband prices are off).
      {"200101", 16, "", {"Address:", "Type:", "Phone:", "Speed:", "Price:", "", ""}, {}, "Not available"},
  };
  for (const auto& c : cases) {
    POPRef pop = book->popForID(c.id);
    ASSERT_TRUE(pop) << c.id;
    POPInfoWindowController info;
    info.setPOP(*pop, c.access);
    QStringList labels, values;
    // Seven rows are read whatever the access kind, and rows a kind does not use are expected to
    // come back as empty strings.
    for (int i = 0; i < 7; ++i) {
      labels << info.popLabel(i);
      values << info.popValue(i);
    }
    EXPECT_EQ(labels, c.labels) << c.id;
    if (!c.values.isEmpty()) {
      EXPECT_EQ(values, c.values) << c.id;
      EXPECT_EQ(info.locationText(), c.location) << c.id;
    } else {
      // For broadband, only the ID suffix of the location is checked, and only the Mbps unit of
      // the speed row, leaving the rest of that wording free.
      EXPECT_TRUE(info.locationText().endsWith("(200101)")) << info.locationText().toStdString();
      EXPECT_EQ(info.popValue(4), "") << "broadband prices are not shown";
      EXPECT_TRUE(info.popValue(3).endsWith(" Mbps"));
    }
    // Row 0 of the support section holds the support phone; the broadband POP has none, so it
    // expects the Not available text.
    EXPECT_EQ(info.supportValue(0), c.supportPhone) << c.id;
  }
}

TEST_F(AppTest, AboutAndDialHistory) {
  // ProfileID here is what the About window's profile line reports.
  env.writeConfig("config.ini", "[Profile]\nProfileID=42\n");
  env.apply();
  open();
  window->showAboutPanel();
  auto* about = window->aboutWindow();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(find<QLabel>("phoneBookField", about)->text(),
            QString("Phonebook version %1.").arg(window->masterPhoneBook()->version()));
  EXPECT_EQ(find<QLabel>("profileField", about)->text(), "Profile ID 42.");
  EXPECT_EQ(find<QLabel>("updateField", about)->text(), "No updates performed yet.");
  EXPECT_TRUE(find<QLabel>("versionField", about)->text().contains(ZAVRO_VERSION));
  // A second showAboutPanel must give back the same window pointer, not build another window.
  window->showAboutPanel();
  EXPECT_EQ(window->aboutWindow(), about) << "one About window, reused";

  ThruputLog::thruputLog()->log("Attempt 1: 100102 connected");
  // This line carries two bytes above ASCII. The history view is expected to show each of them as
  // a replacement character, so the line still loads instead of being dropped.
  ThruputLog::thruputLog()->log("Attempt 2: caf\xC3\xA9 failed");
  window->showDialHistory();
  auto* history = find<QPlainTextEdit>("historyText", window->dialHistoryWindow());
  const QString text = history->toPlainText();
  EXPECT_TRUE(text.contains("Attempt 1: 100102 connected"));
  EXPECT_TRUE(text.contains("Attempt 2: caf\uFFFD\uFFFD failed")) << text.toStdString();
}

}  // namespace
}  // namespace zavro::test
