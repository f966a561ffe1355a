// The window in the user's language: texts from the string tables and from the window's own catalogue, and
// Qt's standard texts, follow one language choice; an unknown language gives English.
#include <QAbstractItemModel>
#include <QAction>
#include <QTabWidget>
#include <QTranslator>
#include <filesystem>

#include "AppFixture.h"
#include "app/Translations.h"

namespace zavro {
namespace {

// The fixture copies the source tree's resources into the installation so that the string tables
// and catalogues exist, and it removes the installed translators after each test.
class TranslationTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/resources", env.root().file("install/Resources"),
                          std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    AppTest::TearDown();
    removeTranslations();
  }
  // Only translators that are children of the application are found here. Each one is removed from
  // the application and deleted, so the next language starts with none installed.
  static void removeTranslations() {
    for (auto* translator : test::application().findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
  // Reads the displayed column titles of the first table view in the given tab.
  QStringList headers(int tabIndex) {
    QStringList out;
    QAbstractItemModel* model = tab(tabIndex)->findChild<QTableView*>()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
      out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return out;
  }
};

TEST_F(TranslationTest, TheWindowSpeaksTheChosenLanguage) {
  struct Row {
    std::vector<std::string> languages;
    const char* chosen;
    const char* wirelessTab;    // string table
    const char* connectButton;  // string table, through the engine
    const char* phoneColumn;    // window catalogue
    const char* quitAction;     // window catalogue
    const char* qtCancel;       // Qt's own translations
  };
  // Each row lists the environment's languages in order, then the language installTranslations
  // must report. xx matches no catalogue, so the reported language is empty and every text stays
  // English.
  const Row rows[] = {
      {{"de_DE", "de"}, "de", "Drahtlos-Breitband", "Verbinden", "Telefon", "ZavroConnect &beenden", "Abbrechen"},
      {{"fr_FR", "fr"}, "fr", "Haut débit sans fil", "Se connecter", "Téléphone", "&Quitter ZavroConnect", "Annuler"},
      {{"es"}, "es", "Banda ancha inalámbrica", "Conectar", "Teléfono", "&Salir de ZavroConnect", "Cancelar"},
      {{"ja"}, "ja", "ワイヤレスブロードバンド", "接続", "電話番号", "ZavroConnect を終了(&Q)", "キャンセル"},
      {{"xx"}, "", "Wireless Broadband", "Connect", "Phone", "&Quit ZavroConnect", "Cancel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.languages.front());
    env.env().setLanguages(row.languages);
    env.apply();
    // Translations are installed before open, so the window is built with them.
    EXPECT_EQ(installTranslations(test::application(), Environment::current()->languages()), row.chosen);
    open();
    EXPECT_EQ(find<QTabWidget>("tabView")->tabText(2), row.wirelessTab);
    EXPECT_EQ(find<QPushButton>("connectButton")->text(), row.connectButton);
    EXPECT_TRUE(headers(0).contains(row.phoneColumn)) << headers(0).join(",").toStdString();
    EXPECT_EQ(find<QAction>("quitAction")->text(), row.quitAction);
    // Qt's own texts are looked up in the QPlatformTheme context, so this checks that Qt's
    // catalogue for the same language was loaded too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), row.qtCancel);
    // The window is dropped and the translators are removed so that the next row starts from none.
    window.reset();
    removeTranslations();
  }
}

}  // namespace
}  // namespace zavro
