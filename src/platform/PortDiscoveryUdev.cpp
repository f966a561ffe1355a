// The live machine's net and tty devices through libudev (properties include the hwdb names).
#include <libudev.h>

#include <filesystem>
#include <fstream>

#include "common/StringCase.h"
#include "platform/PortDiscovery.h"

namespace zavro {

namespace {

// Gives UdevPtr one deleter for the three libudev object types, so each is released through its
// own unref call when the pointer goes out of scope.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Turns a libudev getter's null, meaning the value is absent, into an empty string so that callers
// need not test for it.
std::string text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

// A sysfs attribute or file: its first line without the trailing blanks.
std::string firstLineTrimmed(std::string_view value) {
  // Cuts the value at its first newline and then drops trailing spaces, tabs and carriage returns;
  // for example "1000 \n" gives "1000", and a value with no newline is trimmed whole.
  return std::string(strings::trimmedEnd(value.substr(0, value.find('\n')), " \t\r"));
}

// Copies one device into a DeviceInfo: its identity strings and every udev property, but only
// those sysfs attributes from attributeNames() that have a value, and only those names from
// entryNames() that exist under the syspath.
DeviceInfo describe(udev_device* device) {
  DeviceInfo info;
  info.subsystem = text(udev_device_get_subsystem(device));
  info.sysname = text(udev_device_get_sysname(device));
  info.devpath = text(udev_device_get_devpath(device));
  info.driver = text(udev_device_get_driver(device));
  for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e != nullptr;
       e = udev_list_entry_get_next(e)) {
    info.properties[text(udev_list_entry_get_name(e))] = text(udev_list_entry_get_value(e));
  }
  for (const auto& name : PortDiscovery::attributeNames()) {
    if (const char* value = udev_device_get_sysattr_value(device, name.c_str()); value != nullptr) {
      info.attributes[name] = firstLineTrimmed(value);
    }
  }
  std::string syspath = text(udev_device_get_syspath(device));
  // The existence checks use the error_code overload, so a path that cannot be examined counts as
  // absent instead of throwing.
  std::error_code ec;
  for (const auto& name : PortDiscovery::entryNames()) {
    if (!syspath.empty() && std::filesystem::exists(syspath + "/" + name, ec)) {
      info.entries.insert(name);
    }
  }
  return info;
}

class UdevPortDiscovery : public PortDiscovery {
 public:
  // Makes a fresh udev context on each call and scans "net" and then "tty". A failure to create
  // the context or to scan gives nullopt rather than a partial list, while a device that vanishes
  // between the scan and the open is just skipped.
  std::optional<std::vector<PortDevice>> devices() const override {
    UdevPtr<udev> context(udev_new());
    if (!context) {
      return std::nullopt;
    }
    std::vector<PortDevice> out;
    for (const char* subsystem : {"net", "tty"}) {
      UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
      if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), subsystem) < 0 ||
          udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return std::nullopt;
      }
      for (udev_list_entry* e = udev_enumerate_get_list_entry(enumerate.get()); e != nullptr;
           e = udev_list_entry_get_next(e)) {
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(e)));
        if (!device) {
          continue;
        }
        // Each entry carries the device together with its whole ancestor chain, nearest parent
        // first.
        PortDevice port;
        port.device = describe(device.get());
        // Parents belong to the child; they must not be unreferenced here.
        for (udev_device* up = udev_device_get_parent(device.get()); up != nullptr; up = udev_device_get_parent(up)) {
          port.parents.push_back(describe(up));
        }
        out.push_back(std::move(port));
      }
    }
    return out;
  }

  // Slots are not udev devices: they are read from sysfs as they stand.
  std::map<std::string, std::string> pciSlots() const override {
    // Maps the first line of each slot's "address" file to the slot folder's name. A missing slots
    // directory leaves its error in ec and yields an empty map, and slots with an empty address
    // are skipped.
    std::map<std::string, std::string> slots;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/slots", ec)) {
      std::ifstream in(entry.path() / "address");
      std::string address;
      if (std::getline(in, address) && !firstLineTrimmed(address).empty()) {
        slots[firstLineTrimmed(address)] = entry.path().filename().string();
      }
    }
    return slots;
  }
};

}  // namespace

std::shared_ptr<PortDiscovery> PortDiscovery::makeUdev() {
  return std::make_shared<UdevPortDiscovery>();
}

}  // namespace zavro
