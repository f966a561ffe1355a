// Calling-card records and their list.
#include "engine/CallingCard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zavro {

// Goes through the setters, so the ID is kept as decimal text: 42 is stored as "42", not as an
// integer.
std::shared_ptr<CallingCard> CallingCard::callingCardWithName(const std::string& name, int cardID,
                                                              const std::string& dialString, const std::string& pin) {
  auto card = std::make_shared<CallingCard>();
  card->setName(name);
  card->setObject(PropertyList(std::to_string(cardID)), "CardID");
  card->setDialString(dialString);
  card->setPin(pin);
  return card;
}

std::string CallingCard::text(const char* key) const {
  const PropertyList* value = objectForKey(key);
  const std::string* s = value ? value->string() : nullptr;
  return s ? *s : std::string();
}

int CallingCard::cardID() const {
  const PropertyList* value = objectForKey("CardID");
  if (!value) {
    return 0;
  }
  // A value that is a number and not text is taken as it is; one outside the int range gives 0
  // rather than being cut down.
  if (auto i = value->integerValue(); i && !value->string()) {
    return *i >= INT_MIN && *i <= INT_MAX ? static_cast<int>(*i) : 0;
  }
  const std::string s = text("CardID");
  errno = 0;
  char* end = nullptr;
  // strtol stops at the first character that is not a digit, so "12abc" gives 12. Only text with
  // no leading number, or one that overflows, gives 0.
  const long n = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
    return 0;
  }
  return static_cast<int>(n);
}

namespace {
// The array source calls this once for each stored map, and each map becomes one card record.
ArrayDataSource::Record makeCard(PropertyList::Dictionary map) {
  return std::make_shared<CallingCard>(std::move(map));
}
}  // namespace

CallingCards::CallingCards(const PropertyList::Array& maps) : ArrayDataSource(maps, &makeCard) {}

}  // namespace zavro
