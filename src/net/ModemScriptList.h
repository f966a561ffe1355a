// The installed modem scripts as the user picks them: one sorted list of names and a default entry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ModemScripts.h"

namespace zavro {

// The default script when none has been set for this process. Kept neutral: a site sets its own.
inline constexpr const char* kDefaultModemScriptName = "Generic 56K Modem (V.90)";

// Order of script names: case ignored, runs of digits compared by value ("Modem 9" < "Modem 10").
// Negative, zero or positive; zero for names that differ only in case or leading zeros.
int compareModemScriptNames(const std::string& a, const std::string& b);

// Names of the scripts in every folder, sorted, each exact name once; `defaultIndex` is the position
// of the default name (compared as above), 0 when it is not installed. Returns 0: the listing itself
// cannot fail (missing folders list nothing).
int MoreSCCreateCCLArray(std::vector<std::string>& names, size_t& defaultIndex, const ModemScripts& scripts);
int MoreSCCreateCCLArray(std::vector<std::string>& names, size_t& defaultIndex);  // the shared folders

// Sets the default script name for this process; "" restores kDefaultModemScriptName. A newly
// installed Environment restores it too.
void MoreSCSetDefaultCCL(const std::string& name);
std::string MoreSCCopyDefaultCCL();

// The script a dial uses for the stored choice `chosen` (the user's "DeviceScript", "" for none): the
// installed file of that name; with no choice, or one that is no longer installed, the default entry of the
// list above when the default script is installed. Never a script picked by its place in the list: a
// machine's script (which may send a dial command of its own) is used only when it was chosen. nullopt when
// neither is installed; the dial then goes on without a modem script. The list, zavroctl and netconfig's
// arguments all take the script from here.
[[nodiscard]] std::optional<ModemScriptFile> resolveModemScript(const std::string& chosen, const ModemScripts& scripts);
[[nodiscard]] std::optional<ModemScriptFile> resolveModemScript(const std::string& chosen);  // the shared folders

}  // namespace zavro
