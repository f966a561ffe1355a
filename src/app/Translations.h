// The window's translations: its own catalogue and Qt's, for the user's language.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QCoreApplication;

namespace zavro {

// Installs on `app` the translators of the first of `languages` (the Environment's list, most wanted first)
// that the window has a catalogue for, together with Qt's own translations of that language (standard
// buttons and dialogs) when the system has them. English, or a language without a catalogue, installs
// nothing: the source texts are English. Returns the language chosen, or "" for English.
// Main thread, before the first window is made.
QString installTranslations(QCoreApplication& app, const std::vector<std::string>& languages);

}  // namespace zavro
