// What the connect controller and the main window ask of a POP list: selection, redial cursor, dial targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/DialPlan.h"
#include "phonebook/POP.h"

namespace zavro {

// Implemented by the POP lists of the tabs and by the bookmark list. Main thread only.
class POPDataSource {
 public:
  virtual ~POPDataSource() = default;

  virtual POPRef firstSelectedPOP() const = 0;
  virtual POPRef lastSelectedPOP() const = 0;
  virtual std::vector<POPRef> selectedPOPs() const = 0;
  virtual unsigned selectedCount() const = 0;
  virtual void deselectAll() = 0;
  virtual unsigned count() const = 0;
  virtual bool readyToConnect() const = 0;
  virtual std::uint32_t accessType() const = 0;
  // What this list says about a dial of `pop` (its mask, a bookmark's location, a typed dial string); the
  // controller makes the attempt's dial plan from it. The default: the list's mask alone.
  virtual DialTarget dialTarget(const POPRef& pop) const { return DialTarget{pop, accessType(), {}, {}}; }

  // The redial cursor over the POPs to try: back to the first, on to the next (false when there is none),
  // and the POP under it (null when the cursor is past the end).
  virtual void resetNextConnect() = 0;
  virtual bool incrementNextConnect() = 0;
  virtual POPRef nextConnectPOP() const = 0;

  virtual bool selectPOPWithID(const std::string& popID) = 0;
  virtual void makePOPListViewFirstResponder() {}
};

// A fixed selection of POPs for one access mask, as a headless client or a test selects them: the plain
// cursor runs over the selection in order, or over the smart-redial order when one is set.
class POPSelectionList final : public POPDataSource {
 public:
  POPSelectionList(std::vector<POPRef> selected, std::uint32_t accessType);

  // The POPs the cursor runs over instead of the selection (empty: the selection).
  void setRedialOrder(std::vector<POPRef> order) { mRedialOrder = std::move(order); }
  // A dial string the user typed; used while exactly one POP is selected and no smart-redial order is set.
  void setEditedDialString(std::optional<std::string> dialString) { mEditedDialString = std::move(dialString); }

  POPRef firstSelectedPOP() const override;
  POPRef lastSelectedPOP() const override;
  std::vector<POPRef> selectedPOPs() const override { return mSelected; }
  unsigned selectedCount() const override { return static_cast<unsigned>(mSelected.size()); }
  void deselectAll() override { mSelected.clear(); }
  unsigned count() const override { return static_cast<unsigned>(mSelected.size()); }
  bool readyToConnect() const override;
  std::uint32_t accessType() const override { return mAccessType; }
  DialTarget dialTarget(const POPRef& pop) const override;
  void resetNextConnect() override { mNextConnectIndex = 0; }
  bool incrementNextConnect() override;
  POPRef nextConnectPOP() const override;
  bool selectPOPWithID(const std::string& popID) override;

 private:
  const std::vector<POPRef>& cursorList() const { return mRedialOrder.empty() ? mSelected : mRedialOrder; }

  std::vector<POPRef> mSelected;
  std::vector<POPRef> mRedialOrder;
  std::uint32_t mAccessType;
  unsigned mNextConnectIndex = 0;
  std::optional<std::string> mEditedDialString;
};

}  // namespace zavro
