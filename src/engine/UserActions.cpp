// Launching the user's applications after a connection has come up.
#include "engine/UserActions.h"

#include <sys/stat.h>

#include "platform/Launcher.h"

namespace zavro {

std::shared_ptr<UserAction> UserAction::userActionWithName(const std::string& name, const std::string& path,
                                                           const std::string& url) {
  return std::make_shared<UserAction>(
      PropertyList::Dictionary{{"Name", PropertyList(name)}, {"Path", PropertyList(path)}, {"URL", PropertyList(url)}});
}

std::string UserAction::value(const char* key) const {
  auto it = mMap.find(key);
  const std::string* text = it == mMap.end() ? nullptr : it->second.string();
  return text ? *text : std::string();
}

bool UserAction::execute(Launcher& launcher) const {
  if (launcher.launchApplication(name())) {
    return true;
  }
  // A program chosen outside PATH cannot be found by its name alone: its own file still can be started.
  struct stat st {};
  const std::string file = path();
  return !file.empty() && file != name() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         launcher.launchApplication(file);
}

std::shared_ptr<UserActions> UserActions::userActionsWithArray(const PropertyList::Array& array) {
  auto list = userActions();
  for (const auto& item : array) {
    if (const auto* map = item.dictionary()) {
      list->add(std::make_shared<UserAction>(*map));
    }
  }
  return list;
}

PropertyList::Array UserActions::array() const {
  PropertyList::Array out;
  for (const auto& action : mActions) {
    out.emplace_back(action->dictionary());
  }
  return out;
}

bool UserActions::execute(Launcher& launcher, bool startBrowser) const {
  bool success = true;
  if (startBrowser) {
    success = launcher.openDefaultApplicationForExtension("html");
  }
  for (const auto& action : mActions) {
    if (!success) {
      break;
    }
    success = action->execute(launcher);
  }
  return success;
}

bool UserActions::move(unsigned from, unsigned to) {
  if (from >= mActions.size() || to > mActions.size()) {
    return false;
  }
  // Inserted first, then taken from its old place (one further on when the insertion came before it).
  mActions.insert(mActions.begin() + to, mActions[from]);
  mActions.erase(mActions.begin() + (from >= to ? from + 1 : from));
  return true;
}

}  // namespace zavro
