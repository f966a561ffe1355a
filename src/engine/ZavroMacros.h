// A table of named text values and the interpolation of "<Name>" references in command lines and texts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sqm/SqmRecorder.h"

namespace zavro {

class AdminPrefs;
class DialRules;
class UserPrefs;
struct DialPlan;

// Macro names are case-sensitive. Reading an unknown macro gives "".
//
// Not thread-safe: a table belongs to one thread at a time.
class ZavroMacros {
 public:
  using Dictionary = std::map<std::string, std::string>;

  // Where the standard macros come from; null members are the process-wide objects.
  struct Sources {
    std::shared_ptr<UserPrefs> user;
    std::shared_ptr<const AdminPrefs> admin;
    std::shared_ptr<const DialRules> rules;
  };

  // An empty table.
  ZavroMacros() = default;
  explicit ZavroMacros(Dictionary values) : mMacroValues(std::move(values)) {}
  ZavroMacros(const ZavroMacros&) = default;
  ZavroMacros& operator=(const ZavroMacros&) = default;

  // The creation macros (ToolPath, Version, CustomerID, ProfileID, PhonebookID), then a standard refresh
  // without a POP.
  static std::shared_ptr<ZavroMacros> standardMacros(Sources sources = {});

  // User, VPN and language macros; with a planned POP also UserPassword (and, when the administrator wants
  // the same login for the VPN, the user's login copied into the VPN settings first). Then the POP refresh
  // and the temporal refresh.
  void refreshStandardMacrosWithPlan(const DialPlan* plan);
  // The POP's own macros, its login and the dial string macros, as the attempt's plan has them ("PopID" is
  // "user" when the user typed the dial string of a dial-up dial). Nothing without a planned POP.
  void refreshMacrosWithPlan(const DialPlan* plan);
  // The error and disconnect codes the attempt's recorder holds (0 and 100 without one).
  void refreshTemporalMacros(const SqmRecorder* sqm = nullptr);

  std::string valueForMacro(const std::string& name) const;
  // A null value leaves the macro as it was.
  void setValue(const std::optional<std::string>& value, const std::string& name);

  // Replaces every "<Name>" by the macro's value, scanning left to right; an inserted value is never scanned
  // again. The name is trimmed of white space; an empty or unknown name gives "". Scanning stops for good
  // at a "<" without a later ">", or where the next ">" comes before the next "<".
  std::string interpolate(const std::string& text) const;

  const Dictionary& dictionary() const { return mMacroValues; }
  void setSources(Sources sources) { mSources = std::move(sources); }

 private:
  std::shared_ptr<UserPrefs> user() const;
  std::shared_ptr<const AdminPrefs> admin() const;
  std::shared_ptr<const DialRules> rules() const;

  Dictionary mMacroValues;
  Sources mSources;
};

}  // namespace zavro
