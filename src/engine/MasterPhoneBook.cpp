// Loading of the master phonebook with the administrator settings it depends on.
#include "engine/MasterPhoneBook.h"

#include "phonebook/PhoneBook.h"
#include "settings/AdminPrefs.h"

namespace zavro {

bool customerPOPsSortFirst() {
  return AdminPrefs::adminPrefs()->getCustPopSort() != 0;
}

std::shared_ptr<PhoneBook> loadMasterPhoneBook(const std::vector<std::string>& authTypes) {
  auto book = PhoneBook::create();
  book->setSortCustomerPOPsFirst(customerPOPsSortFirst());
  book->load(authTypes);
  return book;
}

}  // namespace zavro
