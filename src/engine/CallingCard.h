// A calling card as the preferences keep it, and the list of the user's cards.
#pragma once

#include <memory>
#include <string>

#include "common/TableDataSources.h"

namespace zavro {

// Keys "Name", "CardID" (an integer kept as "%d" text), "DialString" and "PIN". Dial strings never carry
// the PIN: it stays in this record.
class CallingCard final : public DictionaryDataSource {
 public:
  CallingCard() = default;
  explicit CallingCard(PropertyList::Dictionary dictionary) : DictionaryDataSource(std::move(dictionary)) {}
  static std::shared_ptr<CallingCard> callingCardWithName(const std::string& name, int cardID,
                                                          const std::string& dialString, const std::string& pin);

  std::string name() const { return text("Name"); }
  void setName(const std::string& name) { setObject(PropertyList(name), "Name"); }
  // 0 when missing or not a number.
  int cardID() const;
  std::string dialString() const { return text("DialString"); }
  void setDialString(const std::string& dialString) { setObject(PropertyList(dialString), "DialString"); }
  std::string pin() const { return text("PIN"); }
  void setPin(const std::string& pin) { setObject(PropertyList(pin), "PIN"); }

 private:
  std::string text(const char* key) const;
};

class CallingCards final : public ArrayDataSource {
 public:
  CallingCards() = default;
  // One card per stored map, in order.
  explicit CallingCards(const PropertyList::Array& maps);
  static std::shared_ptr<CallingCards> callingCards() { return std::make_shared<CallingCards>(); }
  static std::shared_ptr<CallingCards> callingCardsWithArray(const PropertyList::Array& maps) {
    return std::make_shared<CallingCards>(maps);
  }
  // The card at `index`, or null.
  std::shared_ptr<CallingCard> cardAtIndex(unsigned index) const {
    return std::dynamic_pointer_cast<CallingCard>(objectAtIndex(index));
  }
};

}  // namespace zavro
