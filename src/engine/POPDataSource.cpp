// The fixed POP selection of headless clients and tests.
#include "engine/POPDataSource.h"

#include "engine/ConnectionTypes.h"
#include "phonebook/DialRules.h"
#include "phonebook/POPConnection.h"

namespace zavro {

POPSelectionList::POPSelectionList(std::vector<POPRef> selected, std::uint32_t accessType)
    : mSelected(std::move(selected)), mAccessType(accessType) {
  // Null entries are dropped once here, so the members that read the selection can dereference its
  // entries without checking for null.
  std::erase(mSelected, nullptr);
}

POPRef POPSelectionList::firstSelectedPOP() const {
  // An empty selection gives null rather than touching front() on an empty vector.
  return mSelected.empty() ? nullptr : mSelected.front();
}

POPRef POPSelectionList::lastSelectedPOP() const {
  return mSelected.empty() ? nullptr : mSelected.back();
}

bool POPSelectionList::readyToConnect() const {
  if (mSelected.empty()) {
    return false;
  }
  // A dial-up mask is ready only when the first POP gives a non-empty dial string, either the
  // typed one or the dial rules'. Any other mask needs only one selected POP.
  if (isDialupAccess(mAccessType)) {
    auto dial = dialStringWithPOP(*mSelected.front());
    return dial && !dial->empty();
  }
  return true;
}

std::string POPSelectionList::connectName() {
  POPRef pop = nextConnectPOP();
  if (!pop) {
    return {};
  }
  // The typed dial string replaces the POP's connect name only for a single selected dial-up POP.
  // With two or more selected, each POP's own name is used.
  if (mEditedDialString && mSelected.size() == 1 && isDialupAccess(mAccessType)) {
    return *mEditedDialString;
  }
  return POPConnection().connectName(*pop, mAccessType);
}

void POPSelectionList::applyAdditionalConfigArgs(std::vector<std::string>& args, const POP& pop) {
  if (!isDialupAccess(mAccessType)) {
    return;
  }
  args.emplace_back("-ppp-phone");
  // A POP without a dial string still gets the "-ppp-phone" flag, followed by an empty value, so
  // the arguments keep their name/value pairs.
  args.push_back(dialStringWithPOP(pop).value_or(""));
}

bool POPSelectionList::incrementNextConnect() {
  // Past the end, the index stays there and nextConnectPOP returns null until resetNextConnect.
  // For example, with two POPs the index goes from 0 to 1 (true), then from 1 to 2 (false).
  ++mNextConnectIndex;
  return mNextConnectIndex < cursorList().size();
}

POPRef POPSelectionList::nextConnectPOP() const {
  const auto& list = cursorList();
  return mNextConnectIndex < list.size() ? list[mNextConnectIndex] : nullptr;
}

bool POPSelectionList::selectPOPWithID(const std::string& popID) {
  for (const auto& pop : cursorList()) {
    // The match becomes the sole selection. Clearing the redial order makes the cursor run over
    // the selection again.
    if (pop->popID() == popID) {
      mSelected = {pop};
      mRedialOrder.clear();
      return true;
    }
  }
  return false;
}

std::optional<std::string> POPSelectionList::dialStringWithPOP(const POP& pop) const {
  if (!isDialupAccess(mAccessType)) {
    return std::nullopt;
  }
  // The typed string wins only while exactly one POP is selected. Otherwise the dial rules build
  // the string for this POP and mask.
  if (mEditedDialString && mSelected.size() == 1) {
    return mEditedDialString;
  }
  return DialRules::dialRules()->dialStringWithPOP(&pop, mAccessType);
}

}  // namespace zavro
