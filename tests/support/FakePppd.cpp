// fake-pppd: stands in for pppd where the kernel has no PPP: runs the real connect line against the modem
// device, then prints pppd's own lines in pppd's order and exits with pppd's exit statuses (pppd 2.4.9).
//
// Called as pppd is: `pppd file <options> nodetach`. From the options it takes the device (the first word
// that is a path), "user", "connect" (run with /bin/sh, standard input and output on the device, standard
// error on pppd's log, which is standard output here) and "file" (the password's file).
//
// ZAVRO_FAKE_PPPD (a comma list) changes what happens:
//   no-kernel   end at once as pppd does without kernel support (status 4)
//   auth-fail   the peer refuses the password after the modem has connected (status 19)
//   deaf        once on line, SIGTERM, SIGINT and SIGHUP are ignored (only SIGKILL ends it)
// ZAVRO_FAKE_PPPD_LOG names a file that gets one line per run: "pid <pid> user <user> password <yes|no>".
//
// While on line it watches the device: "NO CARRIER" from the modem is its hang-up (status 16). SIGTERM,
// SIGINT or SIGHUP end it (status 5); during the connect script the signal goes to the script as well, as
// pppd sends it to its process group.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PppFiles.h"

namespace {

volatile sig_atomic_t gSignal = 0;
int gSignalPipe[2] = {-1, -1};

void onSignal(int sig) {
  gSignal = sig;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void say(const std::string& line) {
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool has(const std::string& list, const std::string& word) {
  std::string padded = "," + list + ",";
  return padded.find("," + word + ",") != std::string::npos;
}

// Drops DTR as pppd does on hang-up: speed 0 for a moment, then the device is closed.
void hangUp(int device) {
  termios tio{};
  if (::tcgetattr(device, &tio) == 0) {
    ::cfsetospeed(&tio, B0);
    ::cfsetispeed(&tio, B0);
    ::tcsetattr(device, TCSANOW, &tio);
  }
  ::usleep(100 * 1000);
  ::close(device);
}

void linkEnded(int device, bool hangUpLine) {
  say("Connect time 0.1 minutes.");
  say("Sent 0 bytes, received 0 bytes.");
  if (hangUpLine) {
    hangUp(device);
  } else {
    ::close(device);
  }
  say("Connection terminated.");
}

// pppd passes a signal it gets while the connect script runs on to its process group.
void signalGroup(int sig) {
  ::signal(sig, SIG_IGN);
  ::kill(0, sig);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string optionsPath;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "file") == 0) {
      optionsPath = argv[i + 1];
    }
  }
  const char* behaviourEnv = std::getenv("ZAVRO_FAKE_PPPD");
  const std::string behaviour = behaviourEnv != nullptr ? behaviourEnv : "";

  if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) {
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(sig, &action, nullptr);
  }

  if (has(behaviour, "no-kernel")) {
    say("This system lacks kernel support for PPP.  This could be because");
    say("the PPP kernel module could not be loaded, or because PPP was not");
    say("included in the kernel configuration.");
    return 4;
  }
  if (optionsPath.empty()) {
    std::fprintf(stderr, "pppd: In file (none): no options file\n");
    return 2;
  }
  std::string device, user, connect, secrets;
  auto words = zavro::PppFiles::optionWords(readFile(optionsPath));
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool hasValue = i + 1 < words.size();
    if (w == "connect" && hasValue) {
      connect = words[++i];
    } else if (w == "user" && hasValue) {
      user = words[++i];
    } else if (w == "file" && hasValue) {
      secrets = words[++i];
    } else if (w == "idle" && hasValue) {
      ++i;
    } else if (device.empty() && !w.empty() && w[0] == '/') {
      device = w;
    }
  }
  std::string password;
  if (!secrets.empty()) {
    auto secretWords = zavro::PppFiles::optionWords(readFile(secrets));
    for (size_t i = 0; i + 1 < secretWords.size(); ++i) {
      if (secretWords[i] == "password") {
        password = secretWords[i + 1];
      }
    }
  }
  if (const char* log = std::getenv("ZAVRO_FAKE_PPPD_LOG"); log != nullptr) {
    std::ofstream out(log, std::ios::app);
    out << "pid " << ::getpid() << " user " << user << " password " << (password.empty() ? "no" : "yes") << "\n";
  }

  int dev = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (dev < 0) {
    say("Failed to open " + device + ": " + std::strerror(errno));
    say("Exit.");
    return 7;
  }
  termios tio{};
  ::tcgetattr(dev, &tio);
  ::cfmakeraw(&tio);
  ::cfsetospeed(&tio, B115200);
  ::cfsetispeed(&tio, B115200);
  ::tcsetattr(dev, TCSANOW, &tio);

  if (!connect.empty()) {
    // The connect script proper: standard input and output on the device, standard error on our log.
    int logFd = ::dup(STDOUT_FILENO);
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(dev, STDIN_FILENO);
      ::dup2(dev, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
      ::execl("/bin/sh", "sh", "-c", connect.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(logFd);
    int status = 0;
    bool terminated = false;
    for (;;) {
      if (gSignal != 0 && !terminated) {
        terminated = true;
        say("Terminating on signal " + std::to_string(gSignal));
        signalGroup(gSignal);
      }
      pid_t r = ::waitpid(child, &status, WNOHANG);
      if (r == child || (r < 0 && errno != EINTR)) {
        break;
      }
      pollfd wake{gSignalPipe[0], POLLIN, 0};
      if (::poll(&wake, 1, 50) > 0) {
        char drained[16];
        [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], drained, sizeof drained);
      }
    }
    if (terminated || gSignal != 0) {
      if (!terminated) {
        say("Terminating on signal " + std::to_string(gSignal));
      }
      say("Connect script failed");
      hangUp(dev);
      return 5;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      say("Connect script failed");
      hangUp(dev);
      return 8;
    }
  }
  say("Serial connection established.");
  say("Using interface ppp0");
  say("Connect: ppp0 <--> " + device);
  if (has(behaviour, "auth-fail")) {
    say("PAP authentication failed");
    linkEnded(dev, true);
    return 19;
  }
  // Deaf before the lines that report the link up, so that a stop sent once the link is up always finds
  // the signals ignored.
  if (has(behaviour, "deaf")) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      ::signal(sig, SIG_IGN);
    }
  }
  say("PAP authentication succeeded");
  say("local  IP address 10.64.64.64");
  say("remote IP address 10.112.112.112");
  say("primary   DNS address 10.11.12.13");
  say("secondary DNS address 10.11.12.14");

  std::string received;
  for (;;) {
    pollfd fds[2] = {{dev, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (gSignal != 0 || (fds[1].revents & POLLIN) != 0) {
      say("Terminating on signal " + std::to_string(gSignal));
      linkEnded(dev, true);
      return 5;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      char buffer[256];
      ssize_t n = ::read(dev, buffer, sizeof buffer);
      if (n > 0) {
        received.append(buffer, static_cast<size_t>(n));
        if (received.find("NO CARRIER") != std::string::npos) {
          say("Modem hangup");
          linkEnded(dev, false);
          return 16;
        }
        if (received.size() > 64) {
          received.erase(0, received.size() - 64);
        }
        continue;
      }
    }
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      say("Modem hangup");
      linkEnded(dev, false);
      return 16;
    }
  }
}
