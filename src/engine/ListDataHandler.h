// The POP list of one tab, without a toolkit: the narrowing chain, the pickers, sorting, the rate column,
// the saved choices per section, the selection and the redial cursor. ModemDataHandler adds the area code
// and the dial string of the dial-up tabs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/POPDataSource.h"
#include "phonebook/PhoneBook.h"
#include "runtime/NotificationCenter.h"

namespace zavro {

// Posted (object: the list) whenever a list's content or selection may have changed.
inline constexpr const char ZavroPOPSelected[] = "ZavroPOPSelected";
// Posted by the preferences window after saving; the dial-up lists rebuild their dial strings.
inline constexpr const char ZavroPrefsChangedNotification[] = "ZavroPrefsChangedNotification";

// The columns of a POP list, by identifier: "City", "Phone", "Speed", "Rate", "Location".
enum class POPColumn { City, Phone, Speed, Rate, Location };
const char* columnIdentifier(POPColumn column);
// The phonebook field a column sorts by.
int columnSortField(POPColumn column);

// The three pickers that narrow a list.
enum class Picker { Country, Region, City };

// The table, the pickers and the fields of a list as its view shows them. The view is told what changed and
// asks the list for the rest.
struct ListChange {
  enum Kind {
    Content,     // the rows (and the selection, which is then empty)
    Selection,   // the selection alone (scroll to the first selected row)
    Pickers,     // the pickers' lists, texts and enabled states, the region title
    Columns,     // the shown columns, their titles and the sort indicator
    DialString,  // the dial-string field's text and whether it can be edited
    AreaCode,    // the area-code field's text
  };
};

class ListDataHandler : public POPDataSource {
 public:
  struct Options {
    std::shared_ptr<NotificationCenter> center;  // null: the default center
  };
  ListDataHandler() : ListDataHandler(Options{}) {}
  explicit ListDataHandler(const Options& options);
  ~ListDataHandler() override;
  ListDataHandler(const ListDataHandler&) = delete;
  ListDataHandler& operator=(const ListDataHandler&) = delete;

  // The view's hook; called after the list changed.
  void setChangeHandler(std::function<void(ListChange::Kind)> handler) { mOnChange = std::move(handler); }

  // The master phonebook and this list's access mask: price display, columns, the saved choices.
  virtual void setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::uint32_t accessType);
  // The preference section of this list's mask ("Modem", "ISDN", "Phs", "BB_Wireless", "BB_Wired"), or
  // nullopt for any other mask.
  std::optional<std::string> getSectionNameForAccessType() const;

  // --- Pickers ---
  // Applies the picker's text: narrows the list, saves the choice.
  void setCountry(const std::string& name);
  void setRegion(const std::string& name);
  void setCity(const std::string& name);
  // The completion of typed text `typed`: the first name beginning with it in any case, applied at once;
  // when none begins so, the text without its last character (the keystroke is undone).
  std::string completedString(Picker picker, const std::string& typed);
  // Whether the picker may be left with `text`: empty, or one of its names.
  bool textShouldEndEditing(Picker picker, const std::string& text) const;
  void controlTextDidChange(Picker picker);
  // The end of editing (or the list's dismissal): applies the picker when it was typed into or chosen.
  void controlTextDidEndEditing(Picker picker, const std::string& text);
  const std::vector<std::string>& names(Picker picker) const;
  const std::string& pickerText(Picker picker) const;
  bool pickerEnabled(Picker picker) const { return !names(picker).empty(); }
  // The label of the region picker (the country's term for a region), "" when there is none.
  const std::string& regionTitle() const { return mRegionTitle; }
  virtual void clearAll();

  // --- Table ---
  // The shown columns in order ("Rate" absent when prices are not shown).
  std::vector<POPColumn> columns() const;
  // The column's title: the currency text for "Rate", the identifier otherwise.
  std::string columnTitle(POPColumn column) const;
  std::string cellValue(unsigned row, POPColumn column) const;
  // A click on a column header: the sorted column again flips the direction, another sorts ascending.
  void didClickTableColumn(POPColumn column);
  std::optional<POPColumn> sortedColumn() const { return mSortedColumn; }
  bool sortingAscending() const { return mSortingAscending > 0; }
  // The indicator image of a column: "sortUp", "sortDown", or "" for an unsorted column.
  std::string indicatorImage(POPColumn column) const;
  bool displayCurrency() const { return mDisplayCurrency; }
  double conversionRate() const { return mConversionRate; }
  // The selection changed in the table (rows of the current book, any order); saves the first POP's ID.
  virtual void tableViewSelectionDidChange(std::vector<unsigned> rows);
  const std::vector<unsigned>& selectedRows() const { return mSelectedRows; }
  // A drag of rows: the types it declares ("ZavroDialerPOP" and plain text "My simple drag"); nothing else
  // accepts it.
  std::vector<std::pair<std::string, std::string>> writeRows() const;
  const std::shared_ptr<PhoneBook>& currentPhoneBook() const { return mCurrentPhoneBook; }
  const std::shared_ptr<PhoneBook>& masterPhoneBook() const { return mMasterPhoneBook; }

  // --- POPDataSource ---
  POPRef firstSelectedPOP() const override;
  POPRef lastSelectedPOP() const override;
  std::vector<POPRef> selectedPOPs() const override;
  unsigned selectedCount() const override { return static_cast<unsigned>(mSelectedRows.size()); }
  void deselectAll() override;
  unsigned count() const override { return mCurrentPhoneBook ? mCurrentPhoneBook->count() : 0; }
  bool readyToConnect() const override { return !mSelectedRows.empty(); }
  std::uint32_t accessType() const override { return mAccessType; }
  void resetNextConnect() override;
  bool incrementNextConnect() override;
  POPRef nextConnectPOP() const override;
  bool selectPOPWithID(const std::string& popID) override;

 protected:
  void changed(ListChange::Kind kind);
  void postSelected();
  // Narrowing beyond the pickers (the area code); runs before the table reloads.
  virtual void applyAdditionalFilters() {}
  virtual void sortAdditionalBooks(int field, signed char ascending) {
    (void)field;
    (void)ascending;
  }
  // Reloads the table, clears the selection and tells the observers.
  void updateList();
  // Called whenever narrowing or sorting has just cleared the selection, before the observers hear of it.
  virtual void selectionCleared() {}
  void recomputeCurrentBook();
  void sortByCity();
  void sortBooks(int field);
  std::string section() const { return getSectionNameForAccessType().value_or(""); }
  // The POP's copy switched to the record of this list's media type.
  std::shared_ptr<POP> mediaCopy(const POP& pop) const;

  std::shared_ptr<NotificationCenter> mCenter;
  std::function<void(ListChange::Kind)> mOnChange;
  std::uint32_t mAccessType = 0;
  bool mDisplayCurrency = false;
  double mConversionRate = 1.0;
  std::string mCurrencyText = "$";

  std::shared_ptr<PhoneBook> mMasterPhoneBook;
  std::vector<std::string> mCountryNames, mRegionNames, mCityNames;
  std::shared_ptr<PhoneBook> mCountryPhoneBook, mRegionPhoneBook, mCityPhoneBook;
  std::string mCountryCode, mRegionCode, mCityName;
  std::shared_ptr<PhoneBook> mCurrentPhoneBook;
  std::string mCountryText, mRegionText, mCityText;
  bool mCountryTextChanged = false, mRegionTextChanged = false, mCityTextChanged = false;
  std::string mRegionTitle;

  std::vector<unsigned> mSelectedRows;  // ascending
  unsigned mNextConnectIndex = 0;
  std::optional<POPColumn> mSortedColumn;
  signed char mSortingAscending = 1;
};

// The list of a dial-up tab (modem, ISDN, PHS): the area-code filter, the editable dial string and the
// smart-redial cursor.
class ModemDataHandler final : public ListDataHandler {
 public:
  ModemDataHandler() : ModemDataHandler(Options{}) {}
  explicit ModemDataHandler(const Options& options);
  ~ModemDataHandler() override;

  void setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::uint32_t accessType) override;
  void clearAll() override;
  void tableViewSelectionDidChange(std::vector<unsigned> rows) override;

  // The area-code field (digits only).
  const std::string& areaCodeText() const { return mAreaCodeText; }
  void areaCodeTextDidChange(const std::string& text);
  // The end of editing of the area-code field: narrows the list and saves the code when it was typed into.
  void areaCodeTextDidEndEditing();

  // The dial-string field: the rule-made dial string of the first selected POP, editable while at most one
  // row is selected and smart redial is off.
  const std::string& dialStringText() const { return mDialStringText; }
  bool dialStringEditable() const { return mDialStringEditable; }
  void dialStringTextDidChange(const std::string& text);
  // The end of editing of the dial-string field: the window hears of the (possibly edited) selection.
  void dialStringTextDidEndEditing();
  void updateDialString();

  // --- POPDataSource differences ---
  void deselectAll() override;
  bool readyToConnect() const override;
  // The typed dial string goes with the one selected POP while the field may be edited.
  DialTarget dialTarget(const POPRef& pop) const override;
  void resetNextConnect() override;
  bool incrementNextConnect() override;
  POPRef nextConnectPOP() const override;

 protected:
  void applyAdditionalFilters() override;
  void sortAdditionalBooks(int field, signed char ascending) override;
  void selectionCleared() override;

 private:
  bool smartRedial() const;

  std::string mAreaCodeText;
  bool mAreaCodeTextChanged = false;
  std::shared_ptr<PhoneBook> mAreaCodePhoneBook;
  std::string mDialStringText;
  bool mDialStringEditable = true;
  std::vector<POPRef> mSmartRedialPops;
  bool mSmartCursor = false;  // the cursor runs over mSmartRedialPops
  NotificationCenter::ObserverId mPrefsObserver = 0;
};

}  // namespace zavro
