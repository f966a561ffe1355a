// Chooses and installs the window's translators from the one language list the engine's tables use too.
#include "app/Translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace zavro {

QString installTranslations(QCoreApplication& app, const std::vector<std::string>& languages) {
  for (const std::string& name : languages) {
    QString language = QString::fromStdString(name);
    if (language == "en") {
      break;
    }
    // Built into the program by the build (qt_add_translations).
    const QString own = QStringLiteral(":/i18n/ZavroConnect_%1.qm").arg(language);
    if (!QFile::exists(own)) {
      continue;
    }
    auto* translator = new QTranslator(&app);
    if (!translator->load(own)) {
      delete translator;
      continue;
    }
    auto* base = new QTranslator(&app);
    if (base->load(QStringLiteral("qtbase_%1").arg(language), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(base);
    } else {
      delete base;
    }
    QCoreApplication::installTranslator(translator);
    return language;
  }
  return {};
}

}  // namespace zavro
