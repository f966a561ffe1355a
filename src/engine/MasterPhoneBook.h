// The master phonebook as the application loads it: the administrator's customer-POP placement applied.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zavro {

class PhoneBook;

// Whether customer POPs sort before the service's POPs: getCustPopSort of the administrator configuration
// is non-zero ("CustomerPopSortFlag" missing, empty, or starting with F, f or 0).
bool customerPOPsSortFirst();

// A new book with the administrator's placement, loaded with the given access procedure codes.
std::shared_ptr<PhoneBook> loadMasterPhoneBook(const std::vector<std::string>& authTypes);

}  // namespace zavro
