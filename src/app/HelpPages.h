// The help pages in Resources/Help, opened in the user's browser.
#pragma once

#include <string>

class QWidget;

namespace zavro {

// Opens the page named by `pageKey` of the resource file ZavroConnect.plist ("index.html" when it names
// none) at the anchor named by `anchorKey`, through the desktop's launcher off the main thread. When that
// fails (no browser), an alert over `parent` says so and where the help pages are.
void openHelpPage(const std::string& pageKey, const std::string& anchorKey, QWidget* parent);

}  // namespace zavro
