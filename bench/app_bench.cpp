// bench_app: the application on a big phonebook, offscreen. From process start to the main window shown and
// idle, narrowing to a country, a region, a city and an area code up to the redrawn list, and the resident
// memory against the phonebook's size. Usage: bench_app WORKDIR [RECORDS] (default 1,000,000 records, generated
// into WORKDIR/install/Configuration on each run).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PhonebookGenerator.h"
#include "app/MainWindow.h"
#include "app/PopListView.h"
#include "app/QtRunLoop.h"
#include "phonebook/PhoneBook.h"
#include "runtime/Environment.h"

namespace {

using namespace zavro;

// Nanoseconds on the system-wide monotonic clock. The parent formats this value as text for the
// child, and the child reads the same clock, so their difference spans the fork and the exec.
long long monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Reads this process's resident set size in KiB from /proc/self/status. It returns -1 when no
// VmRSS line is read, for example when the file cannot be opened.
long rssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      // The number starts after the six characters of "VmRSS:". strtol skips the padding and stops
      // at " kB", so "VmRSS:    51200 kB" gives 51200.
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// A file that cannot be stat'ed counts as 0 bytes, so a missing phonebook file adds nothing to the
// total below.
long long fileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Applies a picker's text as leaving the field does, then waits for the table to be drawn again.
double narrow(PopListView* view, QWidget* field, const QString& text) {
  const long long start = monotonicNs();
  // A combobox gets its text through its line edit and only editingFinished. A plain line edit
  // also gets textEdited first. A null field, where findChild found nothing, matches neither
  // branch, so only the repaint is timed.
  if (auto* box = qobject_cast<QComboBox*>(field)) {
    box->lineEdit()->setText(text);
    emit box->lineEdit()->editingFinished();
  } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->setText(text);
    emit edit->textEdited(text);
    emit edit->editingFinished();
  }
  // repaint() draws the viewport synchronously, so the timed span includes the redraw.
  // processEvents then handles whatever the emitted signals queued.
  view->listView()->viewport()->repaint();
  QApplication::processEvents();
  return static_cast<double>(monotonicNs() - start) / 1e6;
}

int measure(const std::string& install, long long startNs, const std::string& country, const std::string& region,
            const std::string& city) {
  // QApplication holds on to argc and argv, so they are locals that outlive app for the whole
  // measurement.
  int argc = 1;
  char name[] = "bench_app";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // The environment is pointed at the generated installation, and the Qt run loop is made current,
  // before the window controller is built.
  Environment::install(Environment::fromProcess().setInstallDir(install));
  auto loop = std::make_shared<QtRunLoop>();
  RunLoop::setCurrent(loop);
  double idleMs = 0;
  {
    MainWindowController::Options options;
    options.controller.runLoop = loop;
    MainWindowController window(std::move(options));
    window.show();
    // The zero-delay timer runs only once the event loop has worked through the events queued by
    // show(). idleMs therefore spans from the parent's timestamp before the fork to the first idle
    // pass. quit() makes exec return so the narrowing below can run.
    QTimer::singleShot(0, [&] {
      idleMs = static_cast<double>(monotonicNs() - startNs) / 1e6;
      QApplication::quit();
    });
    QApplication::exec();
    const long startedKiB = rssKiB();

    PopListView* view = window.listViewForTab(0);
    // The pickers take names, not codes, so the parent's codes are looked up. An unknown code
    // gives an empty name, which narrow applies as a cleared field.
    const QString countryName = QString::fromStdString(PhoneBook::countryNameForCode(country).value_or(""));
    const QString regionName = QString::fromStdString(PhoneBook::regionNameForCode(region).value_or(""));
    const double countryMs = narrow(view, view->findChild<QComboBox*>("countryMenu"), countryName);
    const unsigned countryCount = view->list()->count();
    const double regionMs = narrow(view, view->findChild<QComboBox*>("regionMenu"), regionName);
    const unsigned regionCount = view->list()->count();
    const double cityMs = narrow(view, view->findChild<QComboBox*>("cityMenu"), QString::fromStdString(city));
    const unsigned cityCount = view->list()->count();
    // Clearing city and then region widens the list back to the whole country. The area-code step
    // then narrows within the country, as its printed line says.
    narrow(view, view->findChild<QComboBox*>("cityMenu"), QString());
    narrow(view, view->findChild<QComboBox*>("regionMenu"), QString());
    // The area code of the first POP in the country's list always matches at least that POP.
    const std::string area = view->list()->currentPhoneBook()->getAreaCodeForIndex(0);
    const double areaMs = narrow(view, view->findChild<QLineEdit*>("areaCodeField"), QString::fromStdString(area));
    const unsigned areaCount = view->list()->count();
    const long endKiB = rssKiB();
    const long long bookBytes =
        fileBytes(install + "/Configuration/pbook.txt") + fileBytes(install + "/Configuration/cbook.txt");
    std::printf("start to window shown and idle: %.0f ms\n", idleMs);
    std::printf("country %s (%u POPs): %.1f ms\n", countryName.toUtf8().constData(), countryCount, countryMs);
    std::printf("region %s (%u POPs): %.1f ms\n", regionName.toUtf8().constData(), regionCount, regionMs);
    std::printf("city %s (%u POPs): %.1f ms\n", city.c_str(), cityCount, cityMs);
    std::printf("area code %s in the country (%u POPs): %.1f ms\n", area.c_str(), areaCount, areaMs);
    // The ratio is resident bytes after narrowing over phonebook bytes. For example, 1,024,000 KiB
    // is 1,048,576,000 bytes; against a 524,288,000-byte book that gives 2.00x.
    std::printf("resident memory: %.0f MB at idle, %.0f MB after narrowing; phonebook %.0f MB (%.2fx)\n",
                startedKiB / 1024.0, endKiB / 1024.0, static_cast<double>(bookBytes) / 1048576.0,
                endKiB * 1024.0 / static_cast<double>(bookBytes));
  }
  // The window was destroyed at the brace above, so the current run loop is cleared while app
  // still exists.
  RunLoop::setCurrent(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: the parent re-executes this program with --measure and exactly five more arguments
  // (install dir, start time, country, region, city).
  if (argc >= 2 && std::string(argv[1]) == "--measure" && argc == 7) {
    return measure(argv[2], std::atoll(argv[3]), argv[4], argv[5], argv[6]);
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_app WORKDIR [RECORDS]\n");
    return 2;
  }
  const std::string work = argv[1];
  // A count that does not parse makes strtoull return 0 records.
  const size_t records = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  const std::string install = work + "/install";
  ::mkdir(work.c_str(), 0755);
  ::mkdir(install.c_str(), 0755);
  // The book's biggest country, region and city go to the child as its narrowing targets.
  const auto book = bench::generatePhonebook(install + "/Configuration", records);
  std::printf("%zu records, %.0f MB; biggest country %s, region %s, city %s\n", book.records,
              static_cast<double>(book.bytes) / 1048576.0, book.biggestCountry.c_str(), book.biggestRegion.c_str(),
              book.biggestCity.c_str());
  std::fflush(stdout);
  const std::string home = work + "/home";
  ::mkdir(home.c_str(), 0755);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ZAVRO_PLATFORM", "sim", 1);
  // A fresh process, so the start-up figure includes loading the program and its libraries.
  const std::string start = std::to_string(monotonicNs());
  // The child runs /proc/self/exe, a fresh image of this same binary, with the environment
  // variables set above.
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", argv[0], "--measure", install.c_str(), start.c_str(), book.biggestCountry.c_str(),
          book.biggestRegion.c_str(), book.biggestCity.c_str(), static_cast<char*>(nullptr));
    // _exit skips the stdio flush in a child whose exec failed. 127 is the shell's status for a
    // command that could not be run.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The child's exit status becomes this program's. A child ended by a signal gives 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
