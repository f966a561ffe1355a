// Helpers of the updater tests: hand-made tar archives (including ones no tar program would write),
// phonebook lines, file modes and running the tool.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/RunTool.h"

namespace zavro::test {

// One ustar header announcing `size` bytes of data.
inline std::string tarHeader(const std::string& name, char type, unsigned long size, const std::string& linkName = "",
                             unsigned mode = 0644) {
  std::string header(512, '\0');
  auto put = [&](size_t offset, const std::string& text) { std::memcpy(&header[offset], text.data(), text.size()); };
  auto octal = [](unsigned long value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lo", digits, value);
    return std::string(buffer);
  };
  put(0, name.substr(0, 100));
  put(100, octal(mode, 7));
  put(108, octal(0, 7));
  put(116, octal(0, 7));
  put(124, octal(size, 11));
  put(136, octal(1700000000, 11));
  header[156] = type;
  put(157, linkName.substr(0, 100));
  put(257, std::string("ustar\0"
                       "00",
                       8));
  put(148, "        ");
  unsigned long sum = 0;
  for (unsigned char c : header) {
    sum += c;
  }
  put(148, octal(sum, 6));
  header[154] = '\0';
  header[155] = ' ';
  return header;
}

// One ustar member: header and data (file contents, a long name, pax records) padded to 512 bytes.
inline std::string tarMember(const std::string& name, char type, const std::string& data = "",
                             const std::string& linkName = "", unsigned mode = 0644) {
  std::string member = tarHeader(name, type, data.size(), linkName, mode);
  if (!data.empty()) {
    member += data;
    member.append((512 - data.size() % 512) % 512, '\0');
  }
  return member;
}

inline std::string tarEnd() {
  return std::string(1024, '\0');
}

// A phonebook line of 27 fields with the fields the phonebook order looks at.
inline std::string phonebookLine(const std::string& country, const std::string& region, const std::string& city,
                                 int popId, int order = 0, const std::string& field12 = "0") {
  std::vector<std::string> fields(27, "x");
  fields[0] = country;
  fields[1] = region;
  fields[2] = city;
  fields[5] = std::to_string(popId);
  fields[12] = field12;
  fields[25] = std::to_string(order);
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    line += (i ? "," : "") + fields[i];
  }
  return line;
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFFu;
}

inline bool isSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace zavro::test
