// The fixed POP selection of headless clients and tests.
#include "engine/POPDataSource.h"

#include "common/AccessType.h"

namespace zavro {

POPSelectionList::POPSelectionList(std::vector<POPRef> selected, std::uint32_t accessType)
    : mSelected(std::move(selected)), mAccessType(accessType) {
  std::erase(mSelected, nullptr);
}

POPRef POPSelectionList::firstSelectedPOP() const {
  return mSelected.empty() ? nullptr : mSelected.front();
}

POPRef POPSelectionList::lastSelectedPOP() const {
  return mSelected.empty() ? nullptr : mSelected.back();
}

bool POPSelectionList::readyToConnect() const {
  if (mSelected.empty()) {
    return false;
  }
  if (isDialupAccess(mAccessType)) {
    return !dialStringFor(dialTarget(mSelected.front())).empty();
  }
  return true;
}

DialTarget POPSelectionList::dialTarget(const POPRef& pop) const {
  DialTarget target{pop, mAccessType, {}, {}};
  // The typed number belongs to the one POP selected, not to the others a smart redial goes on to.
  if (mSelected.size() == 1 && mRedialOrder.empty()) {
    target.editedDialString = mEditedDialString;
  }
  return target;
}

bool POPSelectionList::incrementNextConnect() {
  ++mNextConnectIndex;
  return mNextConnectIndex < cursorList().size();
}

POPRef POPSelectionList::nextConnectPOP() const {
  const auto& list = cursorList();
  return mNextConnectIndex < list.size() ? list[mNextConnectIndex] : nullptr;
}

bool POPSelectionList::selectPOPWithID(const std::string& popID) {
  for (const auto& pop : cursorList()) {
    if (pop->popID() == popID) {
      mSelected = {pop};
      mRedialOrder.clear();
      return true;
    }
  }
  return false;
}

}  // namespace zavro
