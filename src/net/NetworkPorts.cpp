// Port records from the discovered devices: kinds, names, sort classes and the display order.
#include "net/NetworkPorts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "common/StringCase.h"
#include "runtime/ProcessWide.h"

namespace zavro {

namespace {

// The optional renaming callback, guarded by the mutex. It is copied out under the lock and then
// called without holding it.
struct NamingState {
  std::mutex mutex;
  PortNameCallback callback;
};
ProcessWide<NamingState> gNaming([] { return std::make_shared<NamingState>(); });

bool anyParent(const PortDevice& port, const std::function<bool(const DeviceInfo&)>& test) {
  return std::any_of(port.parents.begin(), port.parents.end(), test);
}

// Returns the first parent in port.parents with the subsystem, or null when there is none.
const DeviceInfo* nearestParent(const PortDevice& port, const std::string& subsystem) {
  for (const auto& parent : port.parents) {
    if (parent.subsystem == subsystem) {
      return &parent;
    }
  }
  return nullptr;
}

bool onUsb(const PortDevice& port) {
  return anyParent(port, [](const DeviceInfo& d) { return d.subsystem == "usb"; });
}

// strtol with base 0 accepts "0x10" as 16 and "010" as 8. Trailing text is ignored, and the
// fallback is used when the text is empty or starts with no number.
long numberOr(const std::string& text, long fallback) {
  if (text.empty()) {
    return fallback;
  }
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  return end == text.c_str() ? fallback : value;
}

// udev's ID_*_ENC values escape bytes as \xNN.
std::string decodeUdevString(const std::string& enc) {
  // Decodes each \x with two hex digits into one byte and copies anything else as it is. Trailing
  // spaces are then dropped, so "Foo\x20Bar\x20\x20" becomes "Foo Bar".
  std::string out;
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '\\' && i + 3 < enc.size() && enc[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(enc[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(enc[i + 3]))) {
      out.push_back(static_cast<char>(std::strtol(enc.substr(i + 2, 2).c_str(), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(enc[i]);
    }
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

std::string productName(const PortDevice& port) {
  // For each device, tries the sysfs "product" attribute first, then the decoded ID_MODEL_ENC,
  // then ID_MODEL_FROM_DATABASE.
  auto fromDevice = [](const DeviceInfo& d) -> std::string {
    if (auto product = d.attribute("product"); !product.empty()) {
      return product;
    }
    if (auto enc = decodeUdevString(d.property("ID_MODEL_ENC")); !enc.empty()) {
      return enc;
    }
    return d.property("ID_MODEL_FROM_DATABASE");
  };
  // The port's own device is tried first, then its parents in list order. The result is "" when
  // none of them names a product.
  if (auto name = fromDevice(port.device); !name.empty()) {
    return name;
  }
  for (const auto& parent : port.parents) {
    if (auto name = fromDevice(parent); !name.empty()) {
      return name;
    }
  }
  return {};
}

// One port on its way to a record: the record so far, the name template and the placeholder values.
struct Candidate {
  PortRecord record;
  // Each add function overwrites this value. It becomes the record's SortOrder and the first key
  // of the display order.
  int sortClass = 100;
  std::string proposedName;
  std::string interfaceName;  // %1$@
  std::string slotName;       // %2$@
  std::string portIndex;      // %3$@
  std::string baseName;       // %4$@
};

// ---- network interfaces

bool isWireless(const PortDevice& port) {
  return port.device.property("DEVTYPE") == "wlan" || port.device.entries.contains("wireless") ||
         port.device.entries.contains("phy80211");
}

std::string slotNumber(std::string slot) {
  if (slot.empty()) {
    return "unknown";
  }
  // Strips a "SLOT-" prefix and maps the listed labels to numbers, so "SLOT-J11" gives "2". Labels
  // not in the table pass through unchanged, and an empty one gives "unknown".
  if (slot.starts_with("SLOT-")) {
    slot.erase(0, 5);
  }
  static const std::map<std::string, std::string> renames = {{"A1", "1"},  {"B1", "2"},  {"C1", "3"}, {"J12", "1"},
                                                             {"J11", "2"}, {"J10", "3"}, {"J9", "4"}, {"A", "1"},
                                                             {"B", "2"},   {"C", "3"},   {"D", "4"}};
  auto it = renames.find(slot);
  return it == renames.end() ? slot : it->second;
}

// "0000:03:00.1" → "0000:03:00"
std::string pciSlotAddress(const std::string& pciName) {
  // Drops the function after the last dot, so the functions of one multi-port card share a key.
  auto dot = pciName.rfind('.');
  return dot == std::string::npos ? pciName : pciName.substr(0, dot);
}

void addNetworkCandidates(const std::vector<const PortDevice*>& nets, const PortDiscovery& discovery,
                          std::vector<Candidate>& out) {
  // The built-in wired interface: onboard by udev's naming, else the lowest ifindex not on USB.
  const PortDevice* builtIn = nullptr;
  auto ifindex = [](const PortDevice* p) {
    // Uses the sysfs attribute, then the udev property. Interfaces with neither get 1 << 30, so
    // any indexed interface wins against them.
    return numberOr(p->device.attribute("ifindex"), numberOr(p->device.property("IFINDEX"), 1L << 30));
  };
  for (const PortDevice* p : nets) {
    // Wireless and USB interfaces are never the built-in one, so builtIn stays null when only
    // these exist.
    if (isWireless(*p) || onUsb(*p)) {
      continue;
    }
    bool onboard = !p->device.property("ID_NET_NAME_ONBOARD").empty();
    bool builtInOnboard = builtIn != nullptr && !builtIn->device.property("ID_NET_NAME_ONBOARD").empty();
    // Any interface beats none, and an onboard name beats none. With equal onboard status, the
    // lower ifindex wins: eth0 (2) beats eth1 (3) when neither is onboard.
    if (builtIn == nullptr || (onboard && !builtInOnboard) ||
        (onboard == builtInOnboard && ifindex(p) < ifindex(builtIn))) {
      builtIn = p;
    }
  }

  // Interfaces per PCI device (bus:device), for the port index of multi-port cards.
  std::map<std::string, std::vector<const PortDevice*>> perPciDevice;
  for (const PortDevice* p : nets) {
    const DeviceInfo* pci = nearestParent(*p, "pci");
    // These are the same conditions that lead to the PCI branch below, so every port reaching that
    // branch is in its group.
    if (p != builtIn && !isWireless(*p) && !onUsb(*p) && pci != nullptr) {
      perPciDevice[pciSlotAddress(pci->sysname)].push_back(p);
    }
  }
  for (auto& [address, group] : perPciDevice) {
    std::sort(group.begin(), group.end(), [](const PortDevice* a, const PortDevice* b) {
      auto key = [](const PortDevice* p) {
        // Sorting by PCI function, then dev_port, then interface name numbers ports in the card's
        // function order; nearestParent cannot be null for grouped ports.
        return std::make_tuple(nearestParent(*p, "pci")->sysname, numberOr(p->device.attribute("dev_port"), 0),
                               p->device.sysname);
      };
      return key(a) < key(b);
    });
  }
  std::map<std::string, std::string> slots;
  if (!perPciDevice.empty()) {
    // Slot labels are looked up only when some interface sits on a PCI card.
    slots = discovery.pciSlots();
  }

  for (const PortDevice* p : nets) {
    Candidate c;
    c.interfaceName = p->device.sysname;
    c.record["Hardware"] = "Ethernet";
    c.record["Type"] = "Ethernet";
    c.record["DeviceName"] = p->device.sysname;
    if (auto mac = p->device.attribute("address"); !mac.empty()) {
      c.record["MACAddress"] = mac;
    }
    const DeviceInfo* pci = nearestParent(*p, "pci");
    // Sort classes: 5 for built-in, 6 for a PCI card, 7 for internal wireless, 8 for USB wireless
    // and 9 for anything else.
    if (isWireless(*p)) {
      c.record["Hardware"] = "AirPort";
      if (onUsb(*p)) {
        c.proposedName = "Wireless Network Adaptor";
        c.sortClass = 8;
      } else {
        c.proposedName = "AirPort";
        c.sortClass = 7;
      }
    } else if (p == builtIn) {
      c.proposedName = "Built-in Ethernet";
      c.sortClass = 5;
    } else if (pci != nullptr && !onUsb(*p)) {
      std::string address = pciSlotAddress(pci->sysname);
      auto slot = slots.find(address);
      c.slotName = slotNumber(slot == slots.end() ? std::string() : slot->second);
      const auto& group = perPciDevice[address];
      if (group.size() > 1) {
        auto pos = std::find(group.begin(), group.end(), p) - group.begin();
        // Ports are numbered from 1 within the card, so the second function of 0000:03:00 becomes
        // "PCI Ethernet Slot 1, Port 2" when its slot maps to "1".
        c.portIndex = std::to_string(pos + 1);
        c.proposedName = "PCI Ethernet Slot %2$@, Port %3$@";
      } else {
        c.proposedName = "PCI Ethernet Slot %2$@";
      }
      c.sortClass = 6;
    } else {
      c.proposedName = "Ethernet Adaptor (%1$@)";
      c.sortClass = 9;
    }
    out.push_back(std::move(c));
  }
}

// ---- serial ports

bool isInfrared(const PortDevice& port) {
  const std::string& name = port.device.sysname;
  // Infrared ports are recognised by a ttyIR or irda name, or by a parent bound to one of the
  // listed IrDA drivers.
  if (name.starts_with("ttyIR") || strings::asciiLowercase(name).starts_with("irda")) {
    return true;
  }
  static const std::set<std::string> irDrivers = {"irtty-sir", "nsc-ircc", "smsc-ircc2", "ali-ircc", "via-ircc"};
  return anyParent(port, [](const DeviceInfo& d) { return irDrivers.contains(d.driver); });
}

bool isPciModem(const PortDevice& port) {
  // Matches a PCI parent whose class attribute starts with "0x0703".
  return anyParent(
      port, [](const DeviceInfo& d) { return d.subsystem == "pci" && d.attribute("class").starts_with("0x0703"); });
}

bool isModemType(const PortDevice& port) {
  static const std::set<std::string> modemDrivers = {"cdc_acm", "option", "option1", "qcserial", "sierra"};
  return isPciModem(port) || anyParent(port, [](const DeviceInfo& d) { return modemDrivers.contains(d.driver); });
}

bool isUartPort(const PortDevice& port) {
  return port.device.sysname.starts_with("ttyS");
}

bool hasUart(const PortDevice& port) {
  // A ttyS entry whose sysfs type is 0 or missing has no UART behind it and is skipped by the
  // listing.
  return numberOr(port.device.attribute("type"), 0) != 0;
}

// Which serial devices are ports at all, in the order the listing wants them: modem type, then the rest.
std::vector<const PortDevice*> listedSerialPorts(const std::vector<const PortDevice*>& ttys) {
  std::vector<const PortDevice*> modems, others;
  for (const PortDevice* p : ttys) {
    const bool ircomm = p->device.sysname.starts_with("ircomm");
    // ircomm devices are kept even when virtual or without parents; every other tty needs a
    // hardware parent.
    if (!ircomm && (p->device.isVirtual() || p->parents.empty())) {
      continue;
    }
    if (isUartPort(*p) && !hasUart(*p)) {
      continue;
    }
    if (isInfrared(*p)) {
      continue;
    }
    (isModemType(*p) ? modems : others).push_back(p);
  }
  // Modem types come first and the others follow, each keeping its discovery order.
  modems.insert(modems.end(), others.begin(), others.end());
  return modems;
}

long ttyNumber(const std::string& name) {
  // Reads the first run of digits, so "ttyS10" gives 10. A name with no digits gives 0.
  auto digits = name.find_first_of("0123456789");
  return digits == std::string::npos ? 0 : std::strtol(name.c_str() + digits, nullptr, 10);
}

void addSerialCandidates(const std::vector<const PortDevice*>& ttys, std::vector<Candidate>& out) {
  std::vector<const PortDevice*> ports = listedSerialPorts(ttys);
  // The motherboard's first UART plays the part of the classic modem port.
  const PortDevice* firstUart = nullptr;
  for (const PortDevice* p : ports) {
    // Picks the lowest-numbered non-modem UART by value, so ttyS2 is chosen over ttyS10 even
    // though "ttyS10" sorts first as text.
    if (isUartPort(*p) && !isModemType(*p) &&
        (firstUart == nullptr || ttyNumber(p->device.sysname) < ttyNumber(firstUart->device.sysname))) {
      firstUart = p;
    }
  }
  for (const PortDevice* p : ports) {
    Candidate c;
    c.record["Hardware"] = "Modem";
    c.record["Type"] = "PPP";
    c.record["SubType"] = "PPPSerial";
    c.record["DeviceName"] = p->device.sysname;
    const bool modemType = isModemType(*p);
    if (p->device.sysname.starts_with("ircomm")) {
      c.baseName = "IrDA-IrCOMM";
    } else if (modemType) {
      c.baseName = isPciModem(*p) ? "modem" : "usbmodem";
    } else if (p == firstUart) {
      c.baseName = "modem";
    } else {
      c.baseName = p->device.sysname;
    }
    // Sort classes: 4 by default, 3 for IrCOMM and 2 for modem types. This is refined below to 0
    // for an internal modem and 1 for a named modem.
    c.sortClass = 4;
    if (c.baseName.starts_with("IrDA-IrCOMM")) {
      c.sortClass = 3;
      c.record["HardwareVariant"] = "IrDA-IrCOMM";
    }
    if (modemType) {
      c.sortClass = 2;
    }
    std::string product = productName(*p);
    // Only a PCI modem gets baseName "modem" together with modemType, so it alone becomes
    // "Internal Modem" in class 0.
    if (modemType && c.baseName == "modem") {
      c.proposedName = "Internal Modem";
      c.sortClass = 0;
    } else if (c.baseName == "modem") {
      c.proposedName = "Modem Port";
    } else if (c.baseName == "printer") {
      c.proposedName = "Printer Port";
    } else if (c.baseName == "modem-printer") {
      c.proposedName = "Modem/Printer Port";
    } else if (c.baseName == "IrDA-IrCOMM") {
      c.proposedName = "IrDA Modem Port";
    } else if (c.baseName == "usbmodem" || !product.empty()) {
      c.proposedName = product.empty() ? "USB Modem" : product;
      if (modemType) {
        c.sortClass = 1;
      }
    } else {
      c.proposedName = "%4$@-port";
      // A port with no better name, such as ttyUSB0 without a product, becomes "ttyusb0-port".
      c.baseName = strings::asciiLowercase(c.baseName);
    }
    out.push_back(std::move(c));
  }
}

// Placeholder values are substituted in one pass so that a value holding "%2$@" stays as it is.
std::string substitutePlaceholders(const std::string& name, const Candidate& c) {
  // Each four-character placeholder is replaced in a single left-to-right pass. Inserted values
  // are not rescanned, and unknown "%" sequences are copied as they are.
  const std::pair<const char*, const std::string*> values[] = {
      {"%1$@", &c.interfaceName}, {"%2$@", &c.slotName}, {"%3$@", &c.portIndex}, {"%4$@", &c.baseName}};
  std::string out;
  for (size_t i = 0; i < name.size();) {
    bool replaced = false;
    for (const auto& [placeholder, value] : values) {
      if (name.compare(i, 4, placeholder) == 0) {
        out += *value;
        i += 4;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.push_back(name[i++]);
    }
  }
  return out;
}

}  // namespace

int portSortOrder(const PortRecord& record) {
  auto it = record.find("SortOrder");
  // Returns 100 when SortOrder is missing or does not start with a number.
  return it == record.end() ? 100 : static_cast<int>(numberOr(it->second, 100));
}

void MoreSCFSetPortNameCallback(PortNameCallback callback) {
  auto state = gNaming.get();
  std::lock_guard lock(state->mutex);
  state->callback = std::move(callback);
}

int MoreSCCreatePortArray(std::vector<PortRecord>& ports, const PortDiscovery& discovery) {
  ports.clear();
  auto devices = discovery.devices();
  if (!devices) {
    // Only a failed device listing is an error; an empty list yields no ports and returns 0.
    return kMoreSCErrCreate;
  }
  std::vector<const PortDevice*> nets, ttys;
  for (const auto& d : *devices) {
    if (d.device.subsystem == "net") {
      // Ethernet-family interfaces with real hardware behind them.
      if (!d.device.isVirtual() && !d.parents.empty() && d.device.attribute("type") == "1") {
        nets.push_back(&d);
      }
    } else if (d.device.subsystem == "tty") {
      ttys.push_back(&d);
    }
  }
  std::vector<Candidate> candidates;
  addNetworkCandidates(nets, discovery, candidates);
  addSerialCandidates(ttys, candidates);

  // Copied under the lock and called outside it, so a callback that sets the callback again does
  // not deadlock on the mutex.
  PortNameCallback callback;
  {
    auto state = gNaming.get();
    std::lock_guard lock(state->mutex);
    callback = state->callback;
  }
  std::vector<std::pair<int, PortRecord>> sorted;
  for (auto& c : candidates) {
    // SortOrder is stored before the callback runs, so the callback sees it in the record.
    c.record["SortOrder"] = std::to_string(c.sortClass);
    // The callback receives the record and the proposed template, and whatever it returns still
    // goes through placeholder substitution.
    std::string name = callback ? callback(c.record, c.proposedName) : c.proposedName;
    c.record["UserDefinedName"] = substitutePlaceholders(name, c);
    sorted.emplace_back(c.sortClass, std::move(c.record));
  }
  // Orders by sort class, then by name with case ignored. Equal pairs keep the order in which they
  // were added, network ports before serial ports.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) {
      return a.first < b.first;
    }
    return strings::compareIgnoringCase(a.second.at("UserDefinedName"), b.second.at("UserDefinedName")) < 0;
  });
  for (auto& [order, record] : sorted) {
    ports.push_back(std::move(record));
  }
  return 0;
}

int MoreSCCreatePortArray(std::vector<PortRecord>& ports) {
  return MoreSCCreatePortArray(ports, *PortDiscovery::shared());
}

std::vector<std::string> SCF::getPortUserNameArray(const std::string& kind, const PortDiscovery& discovery) {
  std::vector<PortRecord> ports;
  std::vector<std::string> names;
  // A failed listing gives an empty list.
  if (MoreSCCreatePortArray(ports, discovery) != 0) {
    return names;
  }
  for (const auto& port : ports) {
    if (auto it = port.find("Hardware"); it != port.end() && it->second == kind) {
      names.push_back(port.at("UserDefinedName"));
    }
  }
  return names;
}

std::vector<std::string> SCF::getPortUserNameArray(const std::string& kind) {
  return getPortUserNameArray(kind, *PortDiscovery::shared());
}

std::string SCF::deviceNameForPort(const std::string& userName, const std::string& kind,
                                   const PortDiscovery& discovery) {
  std::vector<PortRecord> ports;
  // The return value is ignored here. On failure the list is cleared, so the result is "". When
  // names repeat, the first port in display order wins.
  MoreSCCreatePortArray(ports, discovery);
  for (const auto& port : ports) {
    auto hardware = port.find("Hardware");
    if (hardware != port.end() && hardware->second == kind && port.at("UserDefinedName") == userName) {
      return port.at("DeviceName");
    }
  }
  return {};
}

}  // namespace zavro
