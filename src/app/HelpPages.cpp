#include "app/HelpPages.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "app/QtStrings.h"
#include "runtime/Environment.h"
#include "runtime/PropertyList.h"

namespace zavro {

namespace {

// A key of the application's resource file ZavroConnect.plist, or `fallback`.
std::string resourceString(const std::string& key, const std::string& fallback) {
  QFile file(q(Environment::current()->resourcesDir() + "/ZavroConnect.plist"));
  if (!file.open(QIODevice::ReadOnly)) {
    return fallback;
  }
  const QByteArray bytes = file.readAll();
  auto plist = PropertyList::fromXML(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  const auto* top = plist ? plist->dictionary() : nullptr;
  if (!top) {
    return fallback;
  }
  auto it = top->find(key);
  const std::string* value = it == top->end() ? nullptr : it->second.string();
  return value ? *value : fallback;
}

}  // namespace

void openHelpPage(const std::string& pageKey, const std::string& anchorKey) {
  const std::string page = resourceString(pageKey, "index.html");
  const std::string anchor = resourceString(anchorKey, "");
  QUrl url = QUrl::fromLocalFile(q(Environment::current()->resourcesDir() + "/Help/" + page));
  if (!anchor.empty()) {
    url.setFragment(q(anchor));
  }
  QDesktopServices::openUrl(url);
}

}  // namespace zavro
