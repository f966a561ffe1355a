// A system-bus address that nothing answers on but that notices a connection: for tests that netconfig
// leaves NetworkManager alone (a refused command line, a dial-up request).
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zavro::test {

class SystemBusWatch {
 public:
  explicit SystemBusWatch(std::string socketPath) : mPath(std::move(socketPath)) {
    mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, mPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(mPath.c_str());
    if (mFd >= 0 &&
        (::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mFd, 8) != 0)) {
      ::close(mFd);
      mFd = -1;
    }
  }
  ~SystemBusWatch() {
    if (mFd >= 0) {
      ::close(mFd);
    }
    ::unlink(mPath.c_str());
  }
  SystemBusWatch(const SystemBusWatch&) = delete;
  SystemBusWatch& operator=(const SystemBusWatch&) = delete;

  bool listening() const { return mFd >= 0; }
  // DBUS_SYSTEM_BUS_ADDRESS=... for the child.
  std::string variable() const { return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + mPath; }
  // Whether anyone connected since the last call.
  bool contacted() {
    bool any = false;
    for (int fd; (fd = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(fd);
      any = true;
    }
    return any;
  }

 private:
  std::string mPath;
  int mFd = -1;
};

}  // namespace zavro::test
