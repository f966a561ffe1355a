// The help pages in Resources/Help, opened in the user's browser.
#pragma once

#include <string>

namespace zavro {

// Opens the page named by `pageKey` of the resource file ZavroConnect.plist ("index.html" when it names
// none) at the anchor named by `anchorKey`.
void openHelpPage(const std::string& pageKey, const std::string& anchorKey);

}  // namespace zavro
