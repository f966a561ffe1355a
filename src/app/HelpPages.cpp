/*
 * Opens a help page from the Help folder of the application's resources in the desktop's browser.
 * resourceString rereads the resource property list on every call and falls back when the file,
 * its top-level dictionary or the key is missing. openHelpPage builds a local file URL from the
 * page and anchor names and hands the opening to a thread-pool worker. Only when the launcher
 * reports failure is an alert queued back to the application's thread, over the caller's window if
 * that window still exists.
 */
#include "app/HelpPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include "app/QtStrings.h"
#include "common/StringTable.h"
#include "platform/Launcher.h"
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
  // A parse failure, or a top level that is not a dictionary, leads to the fallback below.
  auto plist = PropertyList::fromXML(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  const auto* top = plist ? plist->dictionary() : nullptr;
  if (!top) {
    return fallback;
  }
  auto it = top->find(key);
  // A key whose value is not a string is treated as missing.
  const std::string* value = it == top->end() ? nullptr : it->second.string();
  return value ? *value : fallback;
}

}  // namespace

void openHelpPage(const std::string& pageKey, const std::string& anchorKey, QWidget* parent) {
  const std::string page = resourceString(pageKey, "index.html");
  // With the empty fallback, no fragment is set below.
  const std::string anchor = resourceString(anchorKey, "");
  const std::string folder = Environment::current()->resourcesDir() + "/Help";
  QUrl url = QUrl::fromLocalFile(q(folder + "/" + page));
  if (!anchor.empty()) {
    url.setFragment(q(anchor));
  }
  // The desktop's opener is waited for to learn whether it found a browser: on a worker, never here.
  std::shared_ptr<Launcher> launcher = Launcher::systemLauncher();
  // The QPointer turns null if the window is destroyed before the worker reports failure, and the
  // alert then opens without a parent.
  QPointer<QWidget> window(parent);
  QThreadPool::globalInstance()->start([launcher, address = url.toString().toStdString(), folder, window] {
    if (launcher->openURL(address)) {
      return;
    }
    // Widgets must be created on the GUI thread, so the alert is queued to qApp rather than built
    // on the worker.
    QMetaObject::invokeMethod(
        qApp,
        [folder, window] {
          auto* box = new QMessageBox(
              QMessageBox::Warning, "ZavroConnect",
              q(localizedString("NoBrowser", "No web browser was found to show the help.", "Localizable")),
              QMessageBox::Ok, window);
          box->setObjectName("alert");
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->setInformativeText(
              q(fillPlaceholders(localizedString("HelpFolder", "The help pages are in %@.", "Localizable"), {folder})));
          box->button(QMessageBox::Ok)->setObjectName("alertDefaultButton");
          box->open();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace zavro
