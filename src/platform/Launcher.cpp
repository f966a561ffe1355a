// The desktop launcher over xdg-mime, gio and xdg-open, and the recording launcher of tests and the demo.
#include "platform/Launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "common/StringCase.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/Process.h"
#include "runtime/ProcessWide.h"
#include "runtime/RunLoop.h"

namespace zavro {

namespace {

// True only for a regular file this process may execute; directories and paths that do not exist
// fail.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name containing a slash is taken as a path and checked directly. Otherwise the PATH
// directories are tried in order, empty entries skipped, and the first executable match is
// returned. An unset PATH falls back to the fixed list. An empty result means not found.
std::string findInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return isExecutableFile(name) ? name : std::string();
  }
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && isExecutableFile(dir + "/" + name)) {
      return dir + "/" + name;
    }
  }
  return {};
}

// Runs a short helper to its end and returns its exit status. Only a query's output is captured: a launched
// application would inherit the pipe and keep it open for as long as it runs.
int runHelper(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr) {
  if (output == nullptr) {
    return Process::run(program, args);
  }
  return Process::runCapturing(program, args, "", *output);
}

// Starts an application and lets it run: the run loop of this thread reaps it when it ends.
bool startDetached(const std::string& program, const std::vector<std::string>& args) {
  auto process = Process::start(program, args);
  if (!process) {
    return false;
  }
  Process::reapWhenDone(std::move(process), *RunLoop::current());
  return true;
}

}  // namespace

// ZAVRO_PLATFORM set to exactly "sim" gives a SimulatedLauncher with a browser for html; any other
// value, or none, gives the desktop launcher.
std::shared_ptr<Launcher> Launcher::systemLauncher() {
  static ProcessWide<Launcher> shared([]() -> std::shared_ptr<Launcher> {
    const char* platform = std::getenv("ZAVRO_PLATFORM");
    if (platform != nullptr && std::string(platform) == "sim") {
      return SimulatedLauncher::withBrowser();
    }
    return std::make_shared<DesktopLauncher>();
  });
  return shared.get();
}

// With no folders given, the user's data home is searched first, then each non-empty entry of
// XDG_DATA_DIRS. When that variable is unset or empty, the two fixed folders are used instead.
// desktopEntryPath returns the first folder's match.
DesktopLauncher::DesktopLauncher(std::vector<std::string> dataDirs) : mDataDirs(std::move(dataDirs)) {
  if (mDataDirs.empty()) {
    mDataDirs.push_back(Environment::current()->dataHome());
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(list, dir, ':')) {
      if (!dir.empty()) {
        mDataDirs.push_back(dir);
      }
    }
  }
}

// Names with a slash are refused, so the entry is looked up only inside the applications folders.
// The suffix check needs more than eight characters. "firefox" becomes "firefox.desktop",
// "firefox.desktop" is kept, and ".desktop" alone becomes ".desktop.desktop".
std::string DesktopLauncher::desktopEntryPath(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos) {
    return {};
  }
  const std::string entry =
      name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0 ? name : name + ".desktop";
  for (const auto& dir : mDataDirs) {
    std::string path = dir + "/applications/" + entry;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return path;
    }
  }
  return {};
}

bool DesktopLauncher::launchDesktopEntry(const std::string& path) {
  // gio launch starts the entry and returns; its status tells whether that worked.
  if (std::string gio = findInPath("gio"); !gio.empty()) {
    return runHelper(gio, {"launch", path}) == 0;
  }
  if (std::string gtk = findInPath("gtk-launch"); !gtk.empty()) {
    // gtk-launch takes the entry's file name rather than its path, so only the part after the last
    // slash is passed.
    std::string id = path.substr(path.find_last_of('/') + 1);
    return runHelper(gtk, {id}) == 0;
  }
  ConnectionLog::connectionLog()->stdLog("Neither gio nor gtk-launch is installed; cannot start " + path);
  return false;
}

// "html" and "htm" map straight to text/html. Other extensions ask xdg-mime for the type of a
// made-up file "x.<extension>". The default entry for that type is then queried, trailing
// whitespace trimmed, and launched. The result is false without xdg-mime, on a nonzero status from
// either query, or when the entry is not found.
bool DesktopLauncher::openDefaultApplicationForExtension(const std::string& extension) {
  std::string mime = extension == "html" || extension == "htm" ? "text/html" : std::string();
  std::string xdgMime = findInPath("xdg-mime");
  if (xdgMime.empty()) {
    return false;
  }
  if (mime.empty()) {
    // Ask for the type of a file with that extension.
    std::string type;
    if (runHelper(xdgMime, {"query", "filetype", "x." + extension}, &type) != 0) {
      return false;
    }
    mime = std::string(strings::trimmedEnd(type, "\n\r "));
  }
  std::string entry;
  if (runHelper(xdgMime, {"query", "default", mime}, &entry) != 0) {
    return false;
  }
  entry = std::string(strings::trimmedEnd(entry, "\n\r "));
  std::string path = desktopEntryPath(entry);
  return !path.empty() && launchDesktopEntry(path);
}

// A desktop entry is preferred. Otherwise the name, or a path, is started as a program with no
// arguments and left running.
bool DesktopLauncher::launchApplication(const std::string& name) {
  if (std::string path = desktopEntryPath(name); !path.empty()) {
    return launchDesktopEntry(path);
  }
  std::string program = findInPath(name);
  return !program.empty() && startDetached(program, {});
}

// gio is preferred over xdg-open; with neither installed the answer is false.
bool DesktopLauncher::openURL(const std::string& url) {
  if (std::string gio = findInPath("gio"); !gio.empty()) {
    return runHelper(gio, {"open", url}) == 0;
  }
  if (std::string xdgOpen = findInPath("xdg-open"); !xdgOpen.empty()) {
    return runHelper(xdgOpen, {url}) == 0;
  }
  return false;
}

std::shared_ptr<SimulatedLauncher> SimulatedLauncher::withBrowser() {
  auto launcher = std::make_shared<SimulatedLauncher>();
  launcher->setDefaultApplication("html", "browser");
  return launcher;
}

// The call is recorded before the answer is decided, so failed calls are listed too. An extension
// with a default succeeds unless that application is marked unavailable.
bool SimulatedLauncher::openDefaultApplicationForExtension(const std::string& extension) {
  std::lock_guard lock(mMutex);
  mCalls.push_back("open-default " + extension);
  for (const auto& [ext, app] : mDefaults) {
    if (ext == extension) {
      return !mUnavailable.contains(app);
    }
  }
  return false;
}

bool SimulatedLauncher::launchApplication(const std::string& name) {
  std::lock_guard lock(mMutex);
  mCalls.push_back("launch " + name);
  // An empty name always fails.
  return !name.empty() && !mUnavailable.contains(name);
}

bool SimulatedLauncher::openURL(const std::string& url) {
  std::lock_guard lock(mMutex);
  mCalls.push_back("open " + url);
  // Like the desktop's opener, it needs a browser for a page.
  const bool browser = std::any_of(mDefaults.begin(), mDefaults.end(), [&](const auto& entry) {
    return entry.first == "html" && !mUnavailable.contains(entry.second);
  });
  // An empty URL fails even when a browser is set.
  return !url.empty() && browser;
}

// Keeps one entry per extension. Setting it again replaces the application in place, so entries
// keep the order in which they were first set.
void SimulatedLauncher::setDefaultApplication(const std::string& extension, const std::string& application) {
  std::lock_guard lock(mMutex);
  for (auto& entry : mDefaults) {
    if (entry.first == extension) {
      entry.second = application;
      return;
    }
  }
  mDefaults.emplace_back(extension, application);
}

void SimulatedLauncher::removeDefaultApplication(const std::string& extension) {
  std::lock_guard lock(mMutex);
  std::erase_if(mDefaults, [&](const auto& entry) { return entry.first == extension; });
}

void SimulatedLauncher::setUnavailable(const std::string& name) {
  std::lock_guard lock(mMutex);
  mUnavailable.insert(name);
}

std::vector<std::string> SimulatedLauncher::calls() const {
  std::lock_guard lock(mMutex);
  return mCalls;
}

void SimulatedLauncher::forgetCalls() {
  std::lock_guard lock(mMutex);
  mCalls.clear();
}

}  // namespace zavro
