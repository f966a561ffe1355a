// Starts a private system bus and NetworkManager (the daemon, or python3-dbusmock's template) for the tests.
#include "NetworkManagerBackend.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace zavro::test {

namespace {

// Used both as the destination bus name and as the interface name in the busctl calls below, with
// kManagerPath as the object path.
const char* const kService = "org.freedesktop.NetworkManager";
const char* const kManagerPath = "/org/freedesktop/NetworkManager";

// Answers the first candidate path this process may execute, checked in order, and an empty string
// when none is; callers test the result with empty().
std::string which(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

// Folds stderr into stdout and throws the output away, so only the exit status is answered;
// command[0] is the program, so the vector must not be empty.
int runQuiet(const std::vector<std::string>& command) {
  std::string out;
  ProcessOptions options;
  options.stderrToStdout = true;
  return Process::runCapturing(command[0], std::vector<std::string>(command.begin() + 1, command.end()), "", out,
                               options);
}

// Starts a daemon that ends with this process, even when the test dies without cleaning up.
std::unique_ptr<Process> startDaemon(const std::string& program, const std::vector<std::string>& args,
                                     const ProcessOptions& options = {}) {
  // setpriv gives the child SIGTERM as its parent-death signal; `program` and `args` come after
  // the --, so setpriv takes none of them as its own options.
  std::vector<std::string> wrapped = {"--pdeathsig", "TERM", "--", program};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return Process::start("setpriv", wrapped, options);
}

}  // namespace

// Each unmet condition for the real daemon records its own reason and falls through to the mock,
// whose failure is appended to that reason. Only a successful startReal returns early. If the bus
// fails, the constructor returns with mOk false and never tries the mock.
NetworkManagerBackend::NetworkManagerBackend(bool wantMock) {
  if (!startBus()) {
    mReason = "cannot start a private bus with dbus-daemon";
    return;
  }
  if (wantMock) {
    mReason = "asked for the mock";
  } else if (std::getenv("ZAVRO_NETNS") == nullptr) {
    const char* why = std::getenv("ZAVRO_NETNS_UNAVAILABLE");
    mReason = why != nullptr ? why : "not started in a network namespace of its own";
  } else if (which({"/usr/sbin/NetworkManager", "/sbin/NetworkManager"}).empty()) {
    mReason = "NetworkManager is not installed";
  } else if (startReal()) {
    mOk = true;
    mKind = Kind::Real;
    mWired = "nm0";
    return;
  }
  mOk = startMock();
  if (!mOk) {
    mReason += "; python3-dbusmock's NetworkManager template did not start either";
  }
}

// NetworkManager and dnsmasq are stopped before the bus, which goes last.
NetworkManagerBackend::~NetworkManagerBackend() {
  stop(mDaemon);
  stop(mDhcp);
  stop(mBus);
}

// Sends SIGTERM and polls up to 100 times at 50 ms, about 5 seconds. It then sends SIGKILL whether
// or not the child has ended, and waits. A null pointer returns at once, and the reset makes a
// second call a no-op.
void NetworkManagerBackend::stop(std::unique_ptr<Process>& process) {
  if (!process) {
    return;
  }
  process->kill(SIGTERM);
  for (int i = 0; i < 100 && !process->tryWait(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  process->kill(SIGKILL);
  process->wait();
  process.reset();
}

bool NetworkManagerBackend::startBus() {
  // The socket lives in mDir, so each backend gets its own bus address. mAddress is set first
  // because the configuration text embeds it.
  std::string socket = mDir.file("bus.sock");
  mAddress = "unix:path=" + socket;
  // A system bus in every respect but its address, open to this test's processes.
  std::string config = mDir.write("bus.conf",
                                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>system</type>\n"
                                  "  <listen>" +
                                      mAddress +
                                      "</listen>\n"
                                      "  <auth>EXTERNAL</auth>\n"
                                      "  <policy context=\"default\">\n"
                                      "    <allow user=\"*\"/>\n"
                                      "    <allow own=\"*\"/>\n"
                                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                      "    <allow eavesdrop=\"true\"/>\n"
                                      "  </policy>\n"
                                      "</busconfig>\n");
  ProcessOptions options;
  mBus = startDaemon("dbus-daemon", {"--config-file=" + config, "--nofork", "--nosyslog"}, options);
  if (!mBus) {
    return false;
  }
  // The socket file appears once dbus-daemon listens. This polls for it up to 100 times at 50 ms
  // (about 5 seconds); mBus is still stopped by the destructor if the wait gives up.
  for (int i = 0; i < 100; ++i) {
    if (::access(socket.c_str(), F_OK) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Puts the private bus address first. A nonzero exit status yields "", which contains no expected
// text in waitFor.
std::string NetworkManagerBackend::busctl(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"--address=" + mAddress};
  command.insert(command.end(), args.begin(), args.end());
  std::string out;
  ProcessOptions options;
  options.pipeStderr = true;
  return Process::runCapturing("busctl", command, "", out, options) == 0 ? out : "";
}

// Polls every 100 ms until busctl's output contains `expected` or `seconds` have passed. A failed
// busctl call counts as not there yet.
bool NetworkManagerBackend::waitFor(const std::vector<std::string>& busctlArgs, const std::string& expected,
                                    int seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (busctl(busctlArgs).find(expected) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool NetworkManagerBackend::startReal() {
  // One wire: nm0 for NetworkManager, peer0 (left unmanaged) for the DHCP server.
  if (runQuiet({"ip", "link", "add", "nm0", "type", "veth", "peer", "name", "peer0"}) != 0 ||
      runQuiet({"ip", "link", "set", "lo", "up"}) != 0 ||
      runQuiet({"ip", "addr", "add", "10.77.0.1/24", "dev", "peer0"}) != 0 || !setPeerUp(true)) {
    mReason = "cannot create a veth pair in the namespace";
    return false;
  }
  if (which({"/usr/sbin/dnsmasq"}).empty()) {
    mReason = "dnsmasq (the DHCP server on the other end of the wire) is not installed";
    return false;
  }
  if (!startDhcpServer()) {
    mReason = "dnsmasq did not start";
    return false;
  }
  // conf.d serves as both the config folder and the system config folder. system-connections is
  // profileFolder(), which the configuration below names as the keyfile path.
  std::string confDir = mDir.mkdir("conf.d");
  mDir.mkdir("system-connections");
  // No udev, no DNS or hostname changes, no connectivity checks, nothing saved outside this folder; a short
  // DHCP timeout so that a failed activation is quick.
  std::string config = mDir.write("NetworkManager.conf",
                                  "[main]\n"
                                  "plugins=keyfile\n"
                                  "no-auto-default=*\n"
                                  "dhcp=internal\n"
                                  "dns=none\n"
                                  "rc-manager=unmanaged\n"
                                  "hostname-mode=none\n"
                                  "auth-polkit=false\n"
                                  "[keyfile]\n"
                                  "path=" +
                                      profileFolder() +
                                      "\n"
                                      "unmanaged-devices=interface-name:peer0\n"
                                      "[connectivity]\n"
                                      "enabled=false\n"
                                      "[connection]\n"
                                      "ipv4.dhcp-timeout=8\n"
                                      "ipv6.ra-timeout=4\n"
                                      "[logging]\n"
                                      "level=INFO\n");
  ProcessOptions options;
  // The daemon finds the private bus through DBUS_SYSTEM_BUS_ADDRESS.
  options.extraEnvironment = {busVariable()};
  // Runs through sh so that all output goes to nm.log, which daemonLog reads. exec makes
  // NetworkManager replace the shell, so signals sent to mDaemon reach the daemon itself.
  std::string command = "exec NetworkManager --no-daemon --debug --config=" + config + " --config-dir=" + confDir +
                        " --system-config-dir=" + confDir + " --intern-config=" + mDir.file("intern.conf") +
                        " --pid-file=" + mDir.file("nm.pid") + " >" + mDir.file("nm.log") + " 2>&1";
  mDaemon = startDaemon("/bin/sh", {"-c", command}, options);
  if (!mDaemon) {
    mReason = "cannot run NetworkManager";
    return false;
  }
  // "b false" for Startup means the manager has finished starting. nm0 must then resolve to an
  // object path containing "/Devices/". The device's State must then reach "u 30", which the
  // failure message below calls disconnected.
  bool started = waitFor({"get-property", kService, kManagerPath, kService, "Startup"}, "b false", 30) &&
                 waitFor({"call", kService, kManagerPath, kService, "GetDeviceByIpIface", "s", "nm0"}, "/Devices/", 10);
  if (started) {
    std::string device = busctl({"call", kService, kManagerPath, kService, "GetDeviceByIpIface", "s", "nm0"});
    // busctl prints the path quoted, as in o "/org/freedesktop/NetworkManager/Devices/1", and the
    // text between the first and the last quote is kept. If there is no quote, the path is empty
    // and the State wait fails.
    auto quote = device.find('"');
    device = quote == std::string::npos ? "" : device.substr(quote + 1, device.rfind('"') - quote - 1);
    started = waitFor({"get-property", kService, device, "org.freedesktop.NetworkManager.Device", "State"}, "u 30", 15);
  }
  if (!started) {
    std::string log = daemonLog();
    // Keeps at most the last 600 characters of the log. For a log of 2000 characters, the message
    // takes substr(1400).
    mReason = "NetworkManager did not come up with nm0 disconnected within 30 seconds; its log ends: " +
              log.substr(log.size() > 600 ? log.size() - 600 : 0);
    // Both stop here so that the mock fallback starts with neither running; mBus stays up for the
    // mock.
    stop(mDaemon);
    stop(mDhcp);
    return false;
  }
  mReason = "NetworkManager started in this network namespace";
  return true;
}

bool NetworkManagerBackend::startDhcpServer() {
  // Any earlier server is stopped first, so calling this again restarts it.
  stop(mDhcp);
  mDhcp = startDaemon("/usr/sbin/dnsmasq",
                      {"--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--port=0",
                       "--interface=peer0", "--bind-interfaces", "--dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h",
                       "--dhcp-leasefile=" + mDir.file("leases"), "--dhcp-authoritative", "--user=root", "--group=root",
                       "--pid-file=" + mDir.file("dnsmasq.pid")});
  // A 200 ms grace period, so that a dnsmasq that exits at once is reaped by tryWait and reported
  // as not started.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return mDhcp && !mDhcp->tryWait();
}

bool NetworkManagerBackend::stopDhcpServer() {
  // Answers true every time; with no server running, stop does nothing.
  stop(mDhcp);
  return true;
}

bool NetworkManagerBackend::setPeerUp(bool up) {
  return runQuiet({"ip", "link", "set", "peer0", up ? "up" : "down"}) == 0;
}

bool NetworkManagerBackend::startMock() {
  std::string python = which({"/usr/bin/python3"});
  if (python.empty()) {
    return false;
  }
  ProcessOptions options;
  options.extraEnvironment = {busVariable()};
  // The distribution's python, where python3-dbusmock is installed, whatever python3 is first in PATH. It
  // logs every call: to a file, never to a pipe nobody reads.
  mDaemon = startDaemon(
      "/bin/sh",
      {"-c", "exec " + python + " -m dbusmock --system --template networkmanager >" + mDir.file("nm.log") + " 2>&1"},
      options);
  // The template answers Startup the same way the real daemon does, so the same readiness check
  // serves both, here with a 20 second limit.
  if (!mDaemon || !waitFor({"get-property", kService, kManagerPath, kService, "Startup"}, "b false", 20)) {
    return false;
  }
  mKind = Kind::Mock;
  // Adds eth0, which matches mWired's default, and wlan0. Each call passes the "ssi" signature,
  // then the device name, the interface name and state 30.
  return mockCall(kManagerPath, "AddEthernetDevice", {"ssi", "eth0", "eth0", "30"}) &&
         mockCall(kManagerPath, "AddWiFiDevice", {"ssi", "wlan0", "wlan0", "30"});
}

bool NetworkManagerBackend::mockCall(const std::string& path, const std::string& method,
                                     const std::vector<std::string>& signatureAndArgs) {
  // Targets the org.freedesktop.DBus.Mock interface on `path`. Unlike busctl(), this answers only
  // whether busctl exited with 0 and drops its output.
  std::vector<std::string> args = {"call", kService, path, "org.freedesktop.DBus.Mock", method};
  args.insert(args.end(), signatureAndArgs.begin(), signatureAndArgs.end());
  std::vector<std::string> command = {"--address=" + mAddress};
  command.insert(command.end(), args.begin(), args.end());
  std::string out;
  return Process::runCapturing("busctl", command, "", out) == 0;
}

std::string NetworkManagerBackend::daemonLog() const {
  // nm.log is written by whichever daemon ran, the real one or the mock.
  return readFile(mDir.file("nm.log"));
}

}  // namespace zavro::test
