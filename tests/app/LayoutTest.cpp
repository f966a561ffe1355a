// The main window's layout as a traveller meets it: only columns that say something, pickers that keep
// their width from tab to tab, and a login sheet that says what the login is for.
#include <QHeaderView>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <iterator>

#include "AppFixture.h"
#include "common/AccessType.h"
#include "engine/ListDataHandler.h"
#include "settings/UserPrefs.h"

namespace zavro::test {
namespace {

class LayoutTest : public AppTest {
 protected:
  QTabWidget* tabs() { return find<QTabWidget>("tabView"); }
  static QStringList headers(PopListView* list) {
    QStringList out;
    auto* model = list->listView()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return out;
  }
};

TEST_F(LayoutTest, OnlyDialUpTabsShowThePhoneAndSpeedColumns) {
  open();
  struct Case {
    const char* tab;
    QStringList columns;
  };
  const Case cases[] = {
      // The demo prices its dial-up lines.
      {"Modem", {"City", "Phone", "Speed", "Price", "Location"}},
      {"ISDN", {"City", "Phone", "Speed", "Price", "Location"}},
      {"Wireless Broadband", {"City", "Location"}},
      {"Wired Broadband", {"City", "Location"}},
      {"Simulated Link", {"City", "Location"}},
  };
  ASSERT_EQ(tabs()->count(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < tabs()->count(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.tab);
    ASSERT_EQ(tabs()->tabText(i), c.tab);
    EXPECT_EQ(headers(tab(i)), c.columns);
  }
}

// A column layout saved by a build that still showed Phone and Speed on the broadband tabs: the tab shows its
// own columns, each of them visible and of a usable width; its own layout is kept.
TEST_F(LayoutTest, AnOlderBroadbandColumnLayoutKeepsTheColumnsShown) {
  {
    QStandardItemModel older(0, 4);
    older.setHorizontalHeaderLabels({"City", "Phone", "Speed", "Location"});
    QTableView table;
    table.setModel(&older);
    table.horizontalHeader()->resizeSection(0, 180);
    table.horizontalHeader()->resizeSection(1, 120);
    table.horizontalHeader()->resizeSection(2, 90);
    table.horizontalHeader()->setStretchLastSection(true);
    QSettings().setValue("Lists/Wireless POP List", table.horizontalHeader()->saveState());
  }
  open();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  tabs()->setCurrentIndex(2);
  QTest::qWait(10);
  PopListView* wireless = tab(2);
  EXPECT_EQ(headers(wireless), (QStringList{"City", "Location"}));
  QHeaderView* header = wireless->listView()->horizontalHeader();
  ASSERT_EQ(header->count(), 2);
  for (int c = 0; c < header->count(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(header->isSectionHidden(c));
    EXPECT_GE(header->sectionSize(c), 40);
  }
  EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), header->viewport()->width() + 1)
      << "the last column runs past the list";

  // A layout made for these columns is kept from one opening to the next.
  header->resizeSection(0, 210);
  window.reset();
  open();
  EXPECT_EQ(tab(2)->listView()->horizontalHeader()->sectionSize(0), 210);
}

TEST_F(LayoutTest, ThePickersKeepOneWidthAcrossTabs) {
  open();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Tabs whose countries have names of different lengths, one of them with a chosen country.
  choose(tab(2), "countryMenu", "United States");
  int width = -1;
  for (int i = 0; i < tabs()->count(); ++i) {
    SCOPED_TRACE(tabs()->tabText(i).toStdString());
    tabs()->setCurrentIndex(i);
    QTest::qWait(10);
    for (const char* picker : {"countryMenu", "regionMenu", "cityMenu"}) {
      SCOPED_TRACE(picker);
      const int w = find<QComboBox>(picker, tab(i))->width();
      if (width < 0) {
        width = w;
      }
      EXPECT_EQ(w, width);
    }
  }
}

TEST_F(LayoutTest, TheLoginSheetSaysWhereAndToWhatTheLoginIs) {
  UserPrefs::userPrefs()->setDomain("corp");
  open();
  struct Case {
    int tab;
    const char* city;
    QString withDomain;     // the sheet as it opens
    QString withoutDomain;  // once the domain field is emptied
  };
  const Case cases[] = {
      // Dial-up POPs have no site name: their city says where.
      {0, "Los Angeles", "Log in to corp at Los Angeles.", "Log in at Los Angeles."},
      {2, "Los Angeles", "Log in to corp at Sunset Terminal Lounge.", "Log in at Sunset Terminal Lounge."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withDomain.toStdString());
    tabs()->setCurrentIndex(c.tab);
    PopListView* list = tab(c.tab);
    choose(list, "countryMenu", "United States");
    QTest::qWait(10);
    const int row = rowOf(list, 0, c.city);
    ASSERT_GE(row, 0);
    clickRow(list, row);
    QString opened, emptied;
    bool shown = false;
    whenModal("loginWindow", [&](QWidget* sheet) {
      shown = true;
      auto* target = sheet->findChild<QLabel*>("loginTarget");
      ASSERT_NE(target, nullptr);
      EXPECT_TRUE(target->isVisibleTo(sheet));
      opened = target->text();
      sheet->findChild<QComboBox*>("domainField")->setEditText("");
      emptied = target->text();
      sheet->findChild<QPushButton*>("cancelButton")->click();
    });
    QTest::mouseClick(find<QPushButton>("connectButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shown && find<QPushButton>("connectButton")->isEnabled(); }));
    EXPECT_EQ(opened, c.withDomain);
    EXPECT_EQ(emptied, c.withoutDomain);
  }
}

}  // namespace
}  // namespace zavro::test
