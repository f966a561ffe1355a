// The POP list of one tab, without a toolkit: narrowing, pickers, sorting, rates, saved choices, selection.
#include "engine/ListDataHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/AccessType.h"
#include "common/NameCompletion.h"
#include "runtime/Environment.h"
#include "runtime/PropertyList.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// The text without its last character (a whole UTF-8 sequence).
std::string withoutLastCharacter(const std::string& text) {
  // An empty text is returned unchanged.
  if (text.empty()) {
    return text;
  }
  size_t end = text.size() - 1;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For example, "Zü" (5A C3
  // BC) starts at index 2, stops at 1, and gives "Z".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// The region label of a country: "RegionTitles" of the application's resource file ZavroConnect.plist.
std::string regionTitleForCountry(const std::string& code) {
  if (code.empty()) {
    return {};
  }
  // The resource file is read and parsed on every call. A missing file, dictionary, "RegionTitles"
  // entry or string gives "".
  std::ifstream in(Environment::current()->resourcesDir() + "/ZavroConnect.plist", std::ios::binary);
  if (!in) {
    return {};
  }
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto plist = PropertyList::fromXML(xml);
  const PropertyList::Dictionary* top = plist ? plist->dictionary() : nullptr;
  if (!top) {
    return {};
  }
  auto titles = top->find("RegionTitles");
  const PropertyList::Dictionary* map = titles == top->end() ? nullptr : titles->second.dictionary();
  if (!map) {
    return {};
  }
  auto it = map->find(code);
  const std::string* text = it == map->end() ? nullptr : it->second.string();
  return text ? *text : std::string();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// These identifiers also serve as column titles for every column except Rate.
const char* columnIdentifier(POPColumn column) {
  switch (column) {
    case POPColumn::City:
      return "City";
    case POPColumn::Phone:
      return "Phone";
    case POPColumn::Speed:
      return "Speed";
    case POPColumn::Rate:
      return "Rate";
    case POPColumn::Location:
      return "Location";
  }
  return "";
}

// The numbers are the PhoneBook sort fields passed to sortByField(). -1 is returned only for a
// value outside the enum.
int columnSortField(POPColumn column) {
  switch (column) {
    case POPColumn::City:
      return 2;
    case POPColumn::Phone:
      return 4;
    case POPColumn::Speed:
      return 15;
    case POPColumn::Rate:
      return 14;
    case POPColumn::Location:
      return 31;
  }
  return -1;
}

// Without a center in the options, the default notification center is used.
ListDataHandler::ListDataHandler(const Options& options)
    : mCenter(options.center ? options.center : NotificationCenter::defaultCenter()) {}

ListDataHandler::~ListDataHandler() = default;

// Every change reaches the view through mOnChange, when one is set.
void ListDataHandler::changed(ListChange::Kind kind) {
  if (mOnChange) {
    mOnChange(kind);
  }
}

void ListDataHandler::postSelected() {
  mCenter->postNotificationName(ZavroPOPSelected, this);
}

// Only an exact single access type maps to a preferences section; any other mask gives nullopt.
std::optional<std::string> ListDataHandler::getSectionNameForAccessType() const {
  switch (mAccessType) {
    case kAccessModem:
      return ZavroSecModem;
    case kAccessISDN:
      return ZavroSecISDN;
    case kAccessPHS:
      return ZavroSecPhs;
    case kAccessWireless:
      return ZavroSecBBWireless;
    case kAccessWired:
      return ZavroSecBBWired;
    case kAccessSimulated:
      return ZavroSecSimulated;
    default:
      return std::nullopt;
  }
}

// Price display and currency are reset first. A mask that is neither dial-up nor broadband keeps
// no price column, a rate factor of 1 and "$".
void ListDataHandler::setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::uint32_t accessType) {
  mAccessType = accessType;
  auto admin = AdminPrefs::adminPrefs();
  mDisplayCurrency = false;
  mConversionRate = 1.0;
  mCurrencyText = "$";
  if (isDialupAccess(accessType)) {
    mDisplayCurrency = admin->getShowPrice();
    mCurrencyText = admin->getDisplayCurrency();
    // The conversion rate applies only when the administrator enables it; otherwise rates are
    // shown as stored (factor 1.0).
    if (admin->getApplyConversion()) {
      mConversionRate = admin->getConversionRate();
    }
  } else if (isBroadbandAccess(accessType)) {
    mDisplayCurrency = admin->getBBShowPrice();
    mCurrencyText = admin->getBBDisplayCurrency();
    if (admin->getBBApplyConv()) {
      mConversionRate = admin->getBBConvRate();
    }
  }
  changed(ListChange::Columns);

  if (book) {
    // Narrowing and the order by city then read no records (done once for every tab's list).
    book->numberListFields();
  }
  // The master book is a copy limited to this access type. Every narrowing book below is a copy of
  // it, so the shared book is never filtered.
  mMasterPhoneBook = book ? book->copyAccessType(accessType) : nullptr;
  mCountryNames = mMasterPhoneBook ? mMasterPhoneBook->countryNames() : std::vector<std::string>{};
  mCountryPhoneBook.reset();
  mCountryCode.clear();
  mRegionNames.clear();
  mRegionPhoneBook.reset();
  mRegionCode.clear();
  mCityNames.clear();
  mCityPhoneBook.reset();
  mCityName.clear();
  mCountryText.clear();
  mRegionText.clear();
  mCityText.clear();
  // All picker state is cleared before the saved choices are restored.
  mCurrentPhoneBook = mMasterPhoneBook;

  auto prefs = UserPrefs::userPrefs();
  const std::string sec = section();
  // The country is restored first because setCountry() fills the region and city names. A saved
  // region or city is restored only if it is still listed, so stale values are dropped.
  if (!mCountryNames.empty()) {
    mCountryText = prefs->countryInSection(sec);
    setCountry(mCountryText);
    const std::string savedRegion = prefs->regionInSection(sec);
    const std::string savedCity = prefs->cityInSection(sec);
    if (contains(mRegionNames, savedRegion)) {
      mRegionText = savedRegion;
      setRegion(savedRegion);
    }
    if (contains(mCityNames, savedCity)) {
      mCityText = savedCity;
      setCity(savedCity);
    }
  }
  // Sorting by city happens only once a country narrows the list; sortByCity() does nothing
  // otherwise.
  if (mCountryPhoneBook) {
    sortByCity();
  }
  changed(ListChange::Pickers);
  updateList();
  // updateList() cleared the selection, so the saved POP is reselected last.
  const std::string savedPOP = prefs->selectedPOPInSection(sec);
  if (!savedPOP.empty()) {
    selectPOPWithID(savedPOP);
  }
}

// The narrowest existing book is shown: city, then region, then country, then the master book.
void ListDataHandler::recomputeCurrentBook() {
  if (mCityPhoneBook) {
    mCurrentPhoneBook = mCityPhoneBook;
  } else if (mRegionPhoneBook) {
    mCurrentPhoneBook = mRegionPhoneBook;
  } else if (mCountryPhoneBook) {
    mCurrentPhoneBook = mCountryPhoneBook;
  } else {
    mCurrentPhoneBook = mMasterPhoneBook;
  }
}

void ListDataHandler::setCountry(const std::string& name) {
  const std::optional<std::string> code = PhoneBook::countryCodeForName(name);
  // Re-entering the current country keeps its books and the lower pickers; only the text is
  // updated.
  if (mCountryPhoneBook && code && mCountryCode == *code) {
    mCountryText = name;
    return;
  }
  mCountryPhoneBook.reset();
  mCountryCode.clear();
  mRegionNames.clear();
  mCountryText = name;
  // A name that is no country narrows nothing and is not remembered: leaving the picker refuses it anyway.
  const bool known = !name.empty() && code && mMasterPhoneBook;
  if (known) {
    mCountryCode = *code;
    mCountryPhoneBook = mMasterPhoneBook->copy();
    mCountryPhoneBook->filterByCountryCode(mCountryCode);
    mRegionNames = mCountryPhoneBook->regionNames();
  }
  // An unknown or empty country has an empty code and so an empty region title.
  mRegionTitle = regionTitleForCountry(mCountryCode);
  mRegionPhoneBook.reset();
  mRegionCode.clear();
  mRegionText.clear();
  mCityPhoneBook.reset();
  mCityName.clear();
  mCityNames.clear();
  mCityText.clear();
  // An unknown name neither narrows nor is saved. An empty name clears the saved country.
  if (known || name.empty()) {
    UserPrefs::userPrefs()->setCountry(name, section());
  }
  // A country without regions fills the city picker straight from the country book.
  if (mCountryPhoneBook && mRegionNames.empty()) {
    mCityNames = mCountryPhoneBook->getCityNames();
  }
  changed(ListChange::Pickers);
  recomputeCurrentBook();
  updateList();
}

void ListDataHandler::setRegion(const std::string& name) {
  const std::optional<std::string> code = PhoneBook::regionCodeForName(name);
  // Re-entering the current region keeps its books and the city picker; only the text is updated.
  if (mRegionPhoneBook && code && mRegionCode == *code) {
    mRegionText = name;
    return;
  }
  mRegionPhoneBook.reset();
  mRegionCode.clear();
  mRegionText = name;
  mCityNames.clear();
  const bool known = !name.empty() && code && mCountryPhoneBook;
  if (known) {
    mRegionCode = *code;
    mRegionPhoneBook = mCountryPhoneBook->copy();
    mRegionPhoneBook->filterByRegionCode(mRegionCode);
    mCityNames = mRegionPhoneBook->getCityNames();
  } else if (mCountryPhoneBook && mRegionNames.empty()) {
    mCityNames = mCountryPhoneBook->getCityNames();
  }
  mCityPhoneBook.reset();
  mCityName.clear();
  mCityText.clear();
  if (known || name.empty()) {
    UserPrefs::userPrefs()->setRegion(name, section());
  }
  changed(ListChange::Pickers);
  recomputeCurrentBook();
  updateList();
}

void ListDataHandler::setCity(const std::string& name) {
  if (mCityPhoneBook && name == mCityName) {
    mCityText = name;
    return;
  }
  mCityPhoneBook.reset();
  mCityName.clear();
  mCityText = name;
  // Cities are narrowed from the region book when it has POPs, else from the country book, which
  // covers countries without regions.
  std::shared_ptr<PhoneBook> base =
      mRegionPhoneBook && mRegionPhoneBook->count() > 0 ? mRegionPhoneBook : mCountryPhoneBook;
  // A city is known only when it is listed in the current city picker.
  const bool known = !name.empty() && base && contains(mCityNames, name);
  if (known) {
    mCityName = name;
    mCityPhoneBook = base->copy();
    mCityPhoneBook->filterByCity(name);
  }
  if (known || name.empty()) {
    UserPrefs::userPrefs()->setCity(name, section());
  }
  changed(ListChange::Pickers);
  recomputeCurrentBook();
  updateList();
}

// The return after the switch is reached only for a value outside the enum.
const std::vector<std::string>& ListDataHandler::names(Picker picker) const {
  switch (picker) {
    case Picker::Country:
      return mCountryNames;
    case Picker::Region:
      return mRegionNames;
    case Picker::City:
      return mCityNames;
  }
  return mCityNames;
}

const std::string& ListDataHandler::pickerText(Picker picker) const {
  switch (picker) {
    case Picker::Country:
      return mCountryText;
    case Picker::Region:
      return mRegionText;
    case Picker::City:
      return mCityText;
  }
  return mCityText;
}

// A completion match sets the picker. Without one, a text of two or more characters loses its last
// character, so "Fra" gives "Fr", which is then set like any name. Shorter text gives "", which
// only clears the picker text.
std::string ListDataHandler::completedString(Picker picker, const std::string& typed) {
  const std::vector<std::string>& list = names(picker);
  const auto index = completionIndex(list, typed);
  const std::optional<std::string> match = index ? std::optional<std::string>(list[*index]) : std::nullopt;
  std::string result = match ? *match : (typed.size() < 2 ? std::string() : withoutLastCharacter(typed));
  if (!result.empty()) {
    switch (picker) {
      case Picker::Country:
        setCountry(result);
        // Completing a country also re-sorts its list by city, just as leaving the country picker
        // does.
        sortByCity();
        break;
      case Picker::Region:
        setRegion(result);
        break;
      case Picker::City:
        setCity(result);
        break;
    }
  } else {
    (picker == Picker::Country ? mCountryText : picker == Picker::Region ? mRegionText : mCityText) = result;
    changed(ListChange::Pickers);
  }
  return result;
}

// The picker may be left only empty or with a listed name.
bool ListDataHandler::textShouldEndEditing(Picker picker, const std::string& text) const {
  return text.empty() || contains(names(picker), text);
}

void ListDataHandler::controlTextDidChange(Picker picker) {
  (picker == Picker::Country  ? mCountryTextChanged
   : picker == Picker::Region ? mRegionTextChanged
                              : mCityTextChanged) = true;
}

// Unlike the area code, a picker applies its text on end of editing even when the changed flag is
// not set.
void ListDataHandler::controlTextDidEndEditing(Picker picker, const std::string& text) {
  switch (picker) {
    case Picker::Country:
      mCountryTextChanged = false;
      setCountry(text);
      sortByCity();
      break;
    case Picker::Region:
      mRegionTextChanged = false;
      setRegion(text);
      break;
    case Picker::City:
      mCityTextChanged = false;
      setCity(text);
      break;
  }
}

// The country names stay because the master book is unchanged. Everything narrower, and the saved
// country, region and city, are cleared.
void ListDataHandler::clearAll() {
  mCountryPhoneBook.reset();
  mRegionPhoneBook.reset();
  mCityPhoneBook.reset();
  mCountryCode.clear();
  mRegionCode.clear();
  mCityName.clear();
  mRegionNames.clear();
  mCityNames.clear();
  mCountryText.clear();
  mRegionText.clear();
  mCityText.clear();
  mRegionTitle.clear();
  auto prefs = UserPrefs::userPrefs();
  prefs->setCountry("", section());
  prefs->setRegion("", section());
  prefs->setCity("", section());
  changed(ListChange::Pickers);
  recomputeCurrentBook();
  updateList();
}

// Every list change passes through here: extra filters, then an empty selection, the
// selectionCleared() hook, and the notices.
void ListDataHandler::updateList() {
  applyAdditionalFilters();
  mSelectedRows.clear();
  selectionCleared();
  changed(ListChange::Content);
  postSelected();
}

std::vector<POPColumn> ListDataHandler::columns() const {
  // Only dial-up POPs have a phone number and a modem speed: on other tabs those columns would stay empty.
  std::vector<POPColumn> out{POPColumn::City};
  if (isDialupAccess(mAccessType)) {
    out.push_back(POPColumn::Phone);
    out.push_back(POPColumn::Speed);
  }
  if (mDisplayCurrency) {
    out.push_back(POPColumn::Rate);
  }
  out.push_back(POPColumn::Location);
  return out;
}

std::string ListDataHandler::columnTitle(POPColumn column) const {
  // The Rate column is titled with the currency text; the other columns with their identifiers.
  return column == POPColumn::Rate ? mCurrencyText : columnIdentifier(column);
}

// The rate is read from a copy whose line media type follows the tab's mask. The broadband bit is
// checked before ISDN, and any other mask gets "MODEM".
std::shared_ptr<POP> ListDataHandler::mediaCopy(const POP& pop) const {
  auto copy = pop.copy();
  if (mAccessType & kAccessBroadband) {
    copy->setLineWithMediaType("BROADBAND");
  } else if (mAccessType & kAccessISDN) {
    copy->setLineWithMediaType("ISDN");
  } else {
    copy->setLineWithMediaType("MODEM");
  }
  return copy;
}

std::string ListDataHandler::cellValue(unsigned row, POPColumn column) const {
  if (!mCurrentPhoneBook || row >= mCurrentPhoneBook->count()) {
    return {};
  }
  const int i = static_cast<int>(row);
  switch (column) {
    case POPColumn::City:
      return mCurrentPhoneBook->getCityNameForIndex(i);
    case POPColumn::Phone:
      return mCurrentPhoneBook->getAreaCodeForIndex(i) + " " + mCurrentPhoneBook->getPhoneForIndex(i);
    case POPColumn::Speed:
      return mCurrentPhoneBook->getSpeedForIndex(i);
    case POPColumn::Rate: {
      POPRef pop = mCurrentPhoneBook->pop(i);
      if (!pop) {
        return {};
      }
      char text[64];
      // For example, a rate value of 0.1 with a conversion rate of 1.5 is shown as "0.15".
      std::snprintf(text, sizeof text, "%.2f", mediaCopy(*pop)->rateValue() * mConversionRate);
      return text;
    }
    case POPColumn::Location:
      return mCurrentPhoneBook->getLocationForIndex(i);
  }
  return {};
}

// One field and direction are applied to every narrowing book and to the subclass's books, so
// changing the narrowing keeps the order. The master book is not sorted.
void ListDataHandler::sortBooks(int field) {
  for (const auto& book : {mCountryPhoneBook, mRegionPhoneBook, mCityPhoneBook}) {
    if (book) {
      book->sortByField(field, mSortingAscending);
    }
  }
  sortAdditionalBooks(field, mSortingAscending);
}

// This does nothing until a country narrows the list.
void ListDataHandler::sortByCity() {
  if (!mCountryPhoneBook) {
    return;
  }
  mSortedColumn = POPColumn::City;
  sortBooks(columnSortField(POPColumn::City));
  changed(ListChange::Columns);
  mSelectedRows.clear();
  selectionCleared();
  changed(ListChange::Content);
  postSelected();
}

void ListDataHandler::didClickTableColumn(POPColumn column) {
  if (!mCurrentPhoneBook) {
    return;
  }
  if (mSortedColumn == column) {
    // Clicking the sorted column toggles the direction (1 ascending, 0 descending); any other
    // column starts ascending.
    mSortingAscending = mSortingAscending > 0 ? 0 : 1;
  } else {
    mSortingAscending = 1;
  }
  mSortedColumn = column;
  sortBooks(columnSortField(column));
  changed(ListChange::Columns);
  mSelectedRows.clear();
  selectionCleared();
  changed(ListChange::Content);
  postSelected();
}

std::string ListDataHandler::indicatorImage(POPColumn column) const {
  if (mSortedColumn != column) {
    return {};
  }
  return mSortingAscending > 0 ? "sortUp" : "sortDown";
}

// Rows are sorted, deduplicated and cut to the list's size. For example, [3, 1, 3, 9] with 5 rows
// gives [1, 3]. The POP of the lowest row is saved as the section's choice.
void ListDataHandler::tableViewSelectionDidChange(std::vector<unsigned> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const unsigned n = count();
  rows.erase(std::remove_if(rows.begin(), rows.end(), [n](unsigned r) { return r >= n; }), rows.end());
  mSelectedRows = std::move(rows);
  postSelected();
  if (POPRef first = firstSelectedPOP()) {
    UserPrefs::userPrefs()->setSelectedPOP(std::string(first->popID()), section());
  }
}

std::vector<std::pair<std::string, std::string>> ListDataHandler::writeRows() const {
  return {{"ZavroDialerPOP", ""}, {"text/plain", "My simple drag"}};
}

// After normalisation, the first selected row is the lowest one.
POPRef ListDataHandler::firstSelectedPOP() const {
  return mSelectedRows.empty() || !mCurrentPhoneBook ? nullptr
                                                     : mCurrentPhoneBook->pop(static_cast<int>(mSelectedRows.front()));
}

POPRef ListDataHandler::lastSelectedPOP() const {
  return mSelectedRows.empty() || !mCurrentPhoneBook ? nullptr
                                                     : mCurrentPhoneBook->pop(static_cast<int>(mSelectedRows.back()));
}

// Rows without a POP are skipped, so the result may be shorter than the selection.
std::vector<POPRef> ListDataHandler::selectedPOPs() const {
  std::vector<POPRef> out;
  if (!mCurrentPhoneBook) {
    return out;
  }
  for (unsigned row : mSelectedRows) {
    if (POPRef pop = mCurrentPhoneBook->pop(static_cast<int>(row))) {
      out.push_back(std::move(pop));
    }
  }
  return out;
}

void ListDataHandler::deselectAll() {
  mSelectedRows.clear();
  changed(ListChange::Selection);
}

void ListDataHandler::resetNextConnect() {
  mNextConnectIndex = 0;
}

// Returns whether a selected row remains at the new index.
bool ListDataHandler::incrementNextConnect() {
  ++mNextConnectIndex;
  return mNextConnectIndex < selectedCount();
}

POPRef ListDataHandler::nextConnectPOP() const {
  if (mNextConnectIndex >= mSelectedRows.size() || !mCurrentPhoneBook) {
    return nullptr;
  }
  return mCurrentPhoneBook->pop(static_cast<int>(mSelectedRows[mNextConnectIndex]));
}

// A POP is selected only when its ID is in the currently narrowed list; otherwise the selection is
// unchanged and false is returned.
bool ListDataHandler::selectPOPWithID(const std::string& popID) {
  if (!mCurrentPhoneBook) {
    return false;
  }
  const unsigned row = mCurrentPhoneBook->indexForID(popID);
  if (row == PhoneBook::kNotFound || row >= mCurrentPhoneBook->count()) {
    return false;
  }
  mSelectedRows = {row};
  changed(ListChange::Selection);
  postSelected();
  return true;
}

// --- ModemDataHandler ---

ModemDataHandler::ModemDataHandler(const Options& options) : ListDataHandler(options) {
  // Every preference change recomputes the dial string. The observer is removed in the destructor
  // because the block captures this.
  mPrefsObserver = mCenter->addObserver(
      this, [this](const Notification&) { updateDialString(); }, ZavroPrefsChangedNotification, nullptr);
}

ModemDataHandler::~ModemDataHandler() {
  mCenter->removeObserver(mPrefsObserver);
}

bool ModemDataHandler::smartRedial() const {
  return UserPrefs::userPrefs()->smartRedial();
}

// The base restore ran without an area code. Once a saved code is set, updateList() filters again
// and clears the selection, so the saved POP is reselected.
void ModemDataHandler::setPhoneBook(const std::shared_ptr<PhoneBook>& book, std::uint32_t accessType) {
  ListDataHandler::setPhoneBook(book, accessType);
  const std::string sec = section();
  auto prefs = UserPrefs::userPrefs();
  const std::string saved = prefs->areaCodeInSection(sec);
  if (!saved.empty()) {
    mAreaCodeText = saved;
    changed(ListChange::AreaCode);
    updateList();
    const std::string savedPOP = prefs->selectedPOPInSection(sec);
    if (!savedPOP.empty()) {
      selectPOPWithID(savedPOP);
    }
  }
  updateDialString();
}

// The area code is cleared before the base clearAll(), so its updateList() runs without the
// area-code filter.
void ModemDataHandler::clearAll() {
  mAreaCodeText.clear();
  mAreaCodeTextChanged = false;
  UserPrefs::userPrefs()->setAreaCode("", section());
  changed(ListChange::AreaCode);
  ListDataHandler::clearAll();
}

// This runs inside updateList(). The area-code book is rebuilt on top of the narrowest picker book
// and becomes the shown list.
void ModemDataHandler::applyAdditionalFilters() {
  mAreaCodePhoneBook.reset();
  recomputeCurrentBook();
  if (!mAreaCodeText.empty() && mCurrentPhoneBook) {
    mAreaCodePhoneBook = mCurrentPhoneBook->copy();
    mAreaCodePhoneBook->filterByAreaCode(mAreaCodeText);
    mCurrentPhoneBook = mAreaCodePhoneBook;
  }
}

void ModemDataHandler::sortAdditionalBooks(int field, signed char ascending) {
  if (mAreaCodePhoneBook) {
    mAreaCodePhoneBook->sortByField(field, ascending);
  }
}

// Only the text is kept while typing; the list is filtered when editing ends.
void ModemDataHandler::areaCodeTextDidChange(const std::string& text) {
  mAreaCodeText = text;
  mAreaCodeTextChanged = true;
}

void ModemDataHandler::areaCodeTextDidEndEditing() {
  if (!mAreaCodeTextChanged) {
    return;
  }
  mAreaCodeTextChanged = false;
  updateList();
  UserPrefs::userPrefs()->setAreaCode(mAreaCodeText, section());
  updateDialString();
}

// The rows are normalised and stored before updateDialString(), so the field follows the new first
// row. The base call repeats the normalisation and saves the choice.
void ModemDataHandler::tableViewSelectionDidChange(std::vector<unsigned> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const unsigned n = count();
  rows.erase(std::remove_if(rows.begin(), rows.end(), [n](unsigned r) { return r >= n; }), rows.end());
  mSelectedRows = rows;
  updateDialString();
  ListDataHandler::tableViewSelectionDidChange(std::move(rows));
}

void ModemDataHandler::updateDialString() {
  POPRef first = firstSelectedPOP();
  // The field shows the rules' dial string of the first selected POP, or is empty when none is
  // selected.
  mDialStringText = first ? dialStringFor(DialTarget{first, mAccessType, {}, {}}) : std::string();
  // The dial string can be edited only with at most one row selected and smart redial off.
  mDialStringEditable = selectedCount() <= 1 && !smartRedial();
  changed(ListChange::DialString);
}

// The typed text replaces the field, and ZavroPOPSelected is posted so listeners re-read it.
void ModemDataHandler::dialStringTextDidChange(const std::string& text) {
  mDialStringText = text;
  postSelected();
}

void ModemDataHandler::dialStringTextDidEndEditing() {
  postSelected();
}

void ModemDataHandler::selectionCleared() {
  updateDialString();  // no POP selected, no dial string
}

void ModemDataHandler::deselectAll() {
  ListDataHandler::deselectAll();
  updateDialString();
}

bool ModemDataHandler::readyToConnect() const {
  // A dial string alone (typed with nothing selected) names no POP to dial.
  return !mSelectedRows.empty() && !mDialStringText.empty();
}

// The field's text is used for the dial only when exactly one row is selected and smart redial is
// off. In every other case, each POP is dialled with its rules' dial string.
DialTarget ModemDataHandler::dialTarget(const POPRef& pop) const {
  DialTarget target{pop, mAccessType, {}, {}};
  // With one row the field holds that POP's dial string, typed or not; a smart redial goes on to other
  // POPs, each dialled by its own number.
  if (selectedCount() == 1 && !smartRedial()) {
    target.editedDialString = mDialStringText;
  }
  return target;
}

// Smart redial is read once here. Its list is the first selected POP, then the other POPs of the
// same city in row order, wrapping around after it. For example, with 5 rows and row 3 selected,
// matching rows 1 and 4 give [3, 4, 1].
void ModemDataHandler::resetNextConnect() {
  mNextConnectIndex = 0;
  mSmartCursor = smartRedial();
  mSmartRedialPops.clear();
  if (!mSmartCursor || mSelectedRows.empty() || !mCurrentPhoneBook) {
    return;
  }
  const unsigned selected = mSelectedRows.front();
  POPRef first = mCurrentPhoneBook->pop(static_cast<int>(selected));
  if (!first) {
    return;
  }
  mSmartRedialPops.push_back(first);
  const std::string city = first->city();
  const unsigned n = mCurrentPhoneBook->count();
  for (unsigned k = 1; k < n; ++k) {
    const unsigned row = (selected + k) % n;
    POPRef pop = mCurrentPhoneBook->pop(static_cast<int>(row));
    if (pop && pop != first && pop->city() == city &&
        std::find(mSmartRedialPops.begin(), mSmartRedialPops.end(), pop) == mSmartRedialPops.end()) {
      mSmartRedialPops.push_back(pop);
    }
  }
}

// With smart redial, the cursor walks the same-city list instead of the selected rows.
bool ModemDataHandler::incrementNextConnect() {
  if (!mSmartCursor) {
    return ListDataHandler::incrementNextConnect();
  }
  ++mNextConnectIndex;
  return mNextConnectIndex < mSmartRedialPops.size();
}

POPRef ModemDataHandler::nextConnectPOP() const {
  if (!mSmartCursor) {
    return ListDataHandler::nextConnectPOP();
  }
  // Past the end of the smart-redial list there is no next POP, and null is returned.
  return mNextConnectIndex < mSmartRedialPops.size() ? mSmartRedialPops[mNextConnectIndex] : nullptr;
}

}  // namespace zavro
