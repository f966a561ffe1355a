// PropertyList: the value type and its XML form through libplist.
#include "runtime/PropertyList.h"

#include <locale.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zavro {

namespace {

// Every refusal in this file is reported as InvalidInput; the only other kind used is IO, when the
// encoder produces nothing.
Error invalid(std::string text) {
  return fail(ErrorKind::InvalidInput, std::move(text));
}

// libplist formats and parses reals with the C library, which follows the thread's locale; a desktop
// program sets LC_NUMERIC from the environment, and "2,5" must never reach or leave a file.
class CNumericLocale {
 public:
  CNumericLocale() {
    // Created on first use and shared by every instance and thread without being freed. When
    // newlocale fails, the constructor switches nothing and the destructor restores nothing.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale changes only the calling thread's locale and returns the one in effect before.
    // That may be LC_GLOBAL_LOCALE, which the destructor hands back unchanged.
    mPrevious = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  }
  ~CNumericLocale() {
    if (mPrevious != nullptr) {
      uselocale(mPrevious);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t mPrevious;
};

// Deleter for the owning holder below, so a node is released on every early return. A node already
// appended to a container belongs to that container and is freed with it.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistFree>;

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  // Requires at <= text.size(), or the subtraction wraps. The caller in nestingWithin keeps this:
  // a '>' was found at or after i + 1, and when xml[i + 1] is '/' it lies at i + 2 or later.
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool isNameEnd(std::string_view text, size_t at) {
  if (at >= text.size()) {
    return true;
  }
  char c = text[at];
  // Counts "<dict>", "<dict/>" and "<dict x>" as containers, but not "<dictx>".
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The XML parser of libplist recurses once per nested array or dictionary and has no limit of its own,
// so a hostile file could overflow the stack. This scan measures the nesting before it is handed over.
// Comments, CDATA sections and declarations are skipped as the parser skips them, so markup inside
// them can neither hide nor fake a level.
bool nestingWithin(std::string_view xml, int limit) {
  int depth = 0;
  size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    if (startsWith(xml, i, "<!--")) {
      size_t end = xml.find("-->", i + 4);
      if (end == std::string_view::npos) {
        return true;  // unterminated: the parser refuses it
      }
      i = end + 3;
      continue;
    }
    if (startsWith(xml, i, "<![CDATA[")) {
      size_t end = xml.find("]]>", i + 9);
      if (end == std::string_view::npos) {
        return true;
      }
      i = end + 3;
      continue;
    }
    // The tag runs from '<' to the first '>' after it. Anything else that is not a comment or
    // CDATA section, such as "<?xml ...?>", is passed over here without changing the depth.
    size_t close = xml.find('>', i + 1);
    if (close == std::string_view::npos) {
      return true;
    }
    bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    size_t name = i + (closing ? 2 : 1);
    bool container = (startsWith(xml, name, "array") && isNameEnd(xml, name + 5)) ||
                     (startsWith(xml, name, "dict") && isNameEnd(xml, name + 4));
    if (container) {
      if (closing) {
        --depth;
      } else if (xml[close - 1] != '/') {
        // With limit 256, the 257th container still open makes the scan fail.
        if (++depth > limit) {
          return false;
        }
      }
    }
    i = close + 1;
  }
  return true;
}

Result<PropertyList> fromNode(plist_t node, int depth) {
  // Depth is 0 at the root and grows by one per container, so this repeats the XML scan's bound on
  // the tree libplist actually built.
  if (depth > PropertyList::kMaxDepth) {
    return invalid("nesting too deep");
  }
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // Built from the pointer and its length, so the result is the full byte string even if it
      // holds zero bytes. A null pointer gives an empty string.
      return PropertyList(std::string(text != nullptr ? text : "", text != nullptr ? length : 0));
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return PropertyList::data(std::string(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0));
    }
    case PLIST_ARRAY: {
      PropertyList::Array items;
      uint32_t count = plist_array_get_size(node);
      items.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) {
          // The first failing element aborts the whole conversion; the partly built array is
          // discarded.
          return item.error();
        }
        items.push_back(std::move(*item));
      }
      return PropertyList(std::move(items));
    }
    case PLIST_DICT: {
      PropertyList::Dictionary entries;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      std::unique_ptr<void, decltype(&std::free)> iterHolder(iter, &std::free);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is allocated for the caller and freed by keyHolder. A null value marks the end
        // of the dictionary.
        plist_dict_next_item(node, iter, &key, &value);
        std::unique_ptr<char, decltype(&std::free)> keyHolder(key, &std::free);
        if (value == nullptr) {
          break;
        }
        auto item = fromNode(value, depth + 1);
        if (!item) {
          return item.error();
        }
        // If a key comes back twice, the later value replaces the earlier one.
        entries.insert_or_assign(std::string(key != nullptr ? key : ""), std::move(*item));
      }
      return PropertyList(std::move(entries));
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // Values above INT64_MAX become negative; toNode casts them back, so the bits survive a
      // round trip. Example: 18446744073709551615 is read as -1 and written again as
      // 18446744073709551615.
      return PropertyList::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList::real(value);
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList::boolean(value != 0);
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Example: sec 10 and usec 500000 give 10.5.
      return PropertyList::date(static_cast<double>(sec) + static_cast<double>(usec) / 1e6);
    }
    default:
      return invalid("unsupported value kind");
  }
}

// A new node, owned by the caller (or by the container it is put into).
Result<plist_t> toNode(const PropertyList& value, int depth) {
  if (depth > PropertyList::kMaxDepth) {
    return invalid("nesting too deep");
  }
  switch (value.type()) {
    case PropertyList::Type::String: {
      const std::string& text = *value.string();
      // The text is handed over through c_str(), which would cut it at the first zero byte.
      if (text.find('\0') != std::string::npos) {
        return invalid("string holds a zero byte");
      }
      // Zero bytes were refused above, so only control characters and malformed UTF-8 are replaced
      // here.
      return plist_new_string(PropertyList::storableText(text).c_str());
    }
    case PropertyList::Type::Data: {
      const std::string& bytes = *value.dataBytes();
      // Data is passed with an explicit size, so zero bytes are allowed in it.
      return plist_new_data(bytes.data(), bytes.size());
    }
    case PropertyList::Type::Array: {
      PlistHolder node(plist_new_array());
      for (const auto& item : *value.array()) {
        auto child = toNode(item, depth + 1);
        if (!child) {
          return child.error();
        }
        // The child node now belongs to the array. If a later child fails, the holder frees the
        // array along with every child already appended.
        plist_array_append_item(node.get(), *child);
      }
      return node.release();
    }
    case PropertyList::Type::Dictionary: {
      PlistHolder node(plist_new_dict());
      for (const auto& [key, item] : *value.dictionary()) {
        if (key.find('\0') != std::string::npos) {
          return invalid("key holds a zero byte");
        }
        auto child = toNode(item, depth + 1);
        if (!child) {
          return child.error();
        }
        // Each key is cleaned the same way as string values, so its stored form is valid XML text.
        plist_dict_set_item(node.get(), PropertyList::storableText(key).c_str(), *child);
      }
      return node.release();
    }
    case PropertyList::Type::Integer:
      // The reverse of the cast in fromNode: negative integers are stored as their unsigned bit
      // pattern.
      return plist_new_uint(static_cast<uint64_t>(*value.integerValue()));
    case PropertyList::Type::Real:
      return plist_new_real(*value.realValue());
    case PropertyList::Type::Boolean:
      return plist_new_bool(*value.booleanValue() ? 1 : 0);
    case PropertyList::Type::Date: {
      double seconds = *value.dateValue();
      if (!std::isfinite(seconds)) {
        return invalid("date out of range");
      }
      // floor keeps usec non-negative for negative times. Example: -1.25 gives whole -2 and usec
      // 750000.
      double whole = std::floor(seconds);
      auto limit = static_cast<double>(std::numeric_limits<int32_t>::max());
      // The bound is ±INT32_MAX, so INT32_MIN itself is refused.
      if (whole > limit || whole < -limit) {
        return invalid("date out of range");
      }
      auto usec = static_cast<int32_t>(std::lround((seconds - whole) * 1e6));
      auto sec = static_cast<int32_t>(whole);
      // Rounding can reach a full second. Example: 5.9999996 gives usec 1000000, which is carried
      // over as sec 6, usec 0.
      if (usec >= 1000000) {
        usec -= 1000000;
        ++sec;
      }
      return plist_new_date(sec, usec);
    }
  }
  // Reached only for a Type value outside the declared enumerators.
  return invalid("unsupported value kind");
}

}  // namespace

PropertyList PropertyList::data(std::string bytes) {
  // Goes through the string constructor, then retags the value; strings and data share mBytes.
  PropertyList p(std::move(bytes));
  p.mType = Type::Data;
  return p;
}

PropertyList PropertyList::integer(std::int64_t value) {
  PropertyList p;
  p.mType = Type::Integer;
  p.mInteger = value;
  return p;
}

PropertyList PropertyList::real(double value) {
  PropertyList p;
  p.mType = Type::Real;
  p.mReal = value;
  return p;
}

PropertyList PropertyList::boolean(bool value) {
  PropertyList p;
  p.mType = Type::Boolean;
  p.mBoolean = value;
  return p;
}

PropertyList PropertyList::date(double secondsSince2001) {
  PropertyList p;
  p.mType = Type::Date;
  // Dates share mReal with reals; only mType tells the two apart.
  p.mReal = secondsSince2001;
  return p;
}

std::optional<std::int64_t> PropertyList::integerValue() const {
  return mType == Type::Integer ? std::optional(mInteger) : std::nullopt;
}
std::optional<double> PropertyList::realValue() const {
  return mType == Type::Real ? std::optional(mReal) : std::nullopt;
}
std::optional<bool> PropertyList::booleanValue() const {
  return mType == Type::Boolean ? std::optional(mBoolean) : std::nullopt;
}
std::optional<double> PropertyList::dateValue() const {
  return mType == Type::Date ? std::optional(mReal) : std::nullopt;
}

const PropertyList* PropertyList::find(const std::string& key) const {
  if (mType != Type::Dictionary) {
    return nullptr;
  }
  auto it = mDictionary.find(key);
  return it == mDictionary.end() ? nullptr : &it->second;
}

// Compares only the field that the type uses, so stale contents of the other members never matter.
// A Real or Date holding NaN compares unequal even to itself.
bool PropertyList::operator==(const PropertyList& other) const {
  if (mType != other.mType) {
    return false;
  }
  switch (mType) {
    case Type::String:
    case Type::Data:
      return mBytes == other.mBytes;
    case Type::Array:
      return mArray == other.mArray;
    case Type::Dictionary:
      return mDictionary == other.mDictionary;
    case Type::Integer:
      return mInteger == other.mInteger;
    case Type::Real:
    case Type::Date:
      return mReal == other.mReal;
    case Type::Boolean:
      return mBoolean == other.mBoolean;
  }
  return false;
}

Result<PropertyList> PropertyList::fromXML(std::string_view xml) {
  // plist_from_xml takes a 32-bit length, so UINT32_MAX itself is refused as well.
  if (xml.size() >= std::numeric_limits<uint32_t>::max()) {
    return invalid("file too large");
  }
  if (xml.substr(0, 6) == "bplist") {
    return invalid("binary property list");
  }
  // The depth is measured before parsing because libplist's parser recurses with no limit of its
  // own.
  if (!nestingWithin(xml, kMaxDepth)) {
    return invalid("nesting too deep");
  }
  // Active until fromXML returns, which covers both parsing and conversion; the destructor
  // restores the caller's locale on every return path.
  CNumericLocale cLocale;
  plist_t root = nullptr;
  // The return value is not checked; a null root is the only sign of failure.
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  // Frees the libplist tree once fromNode has copied it into PropertyList values.
  PlistHolder holder(root);
  if (root == nullptr) {
    return invalid("not a well-formed XML property list");
  }
  return fromNode(root, 0);
}

Result<std::string> PropertyList::toXML() const {
  auto node = toNode(*this, 0);
  if (!node) {
    return node.error();
  }
  PlistHolder root(*node);
  CNumericLocale cLocale;
  char* xml = nullptr;
  uint32_t length = 0;
  // The buffer belongs to libplist and is released with plist_to_xml_free, after its bytes have
  // been copied using the reported length.
  plist_to_xml(root.get(), &xml, &length);
  if (xml == nullptr) {
    return fail(ErrorKind::IO, "encoder failed");
  }
  std::string result(xml, length);
  plist_to_xml_free(xml);
  return result;
}

namespace {

// The length of the well-formed UTF-8 character XML allows at text[i], or 0.
size_t xmlCharacterLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    // Zero bytes are accepted here so that storableText keeps them; isStorableText refuses them on
    // its own.
    return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == 0) ? 1 : 0;
  }
  size_t n = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above would exceed U+10FFFF, so
  // those lead bytes fall to the final else.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // least[n] rejects overlong forms; for example, E0 80 80 decodes to 0, which is below 0x800.
  // Surrogates, U+FFFE and U+FFFF are not XML characters.
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
    return 0;
  }
  return n;
}

}  // namespace

bool PropertyList::isStorableText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = xmlCharacterLength(text, i);
    // Empty text counts as storable.
    if (n == 0 || text[i] == '\0') {
      return false;
    }
    i += n;
  }
  return true;
}

std::string PropertyList::storableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A bad sequence is replaced one byte at a time. Example: a lone E2 82 at the end becomes two
    // U+FFFD, and "A\x01B" becomes "A", then U+FFFD, then "B".
    size_t n = xmlCharacterLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace zavro
