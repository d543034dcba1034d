// The REGEDIT4 text of the registry: the store's key and value types, the reader, the writer and the one
// formatting of a value's data.
#include "RegistryText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "AsciiCase.h"
#include "CaseFold.h"
#include "CodePage.h"

namespace platform::registry {

namespace {

constexpr Dword kRegBinary = 3;
constexpr char kHeader[] = "REGEDIT4";

// The next '\\' of a key path at or after from (a character boundary), or npos: in a double-byte code page the
// second byte of a character is never a separator, whatever its value.
std::size_t FindSeparator(std::string_view path, std::size_t from) {
  const unsigned codePage = codepage::Ansi();
  for (std::size_t i = from; i < path.size(); ++i) {
    if (path[i] == '\\') return i;
    if (codepage::IsLeadByte(codePage, static_cast<unsigned char>(path[i])) && i + 1 < path.size()) ++i;
  }
  return std::string_view::npos;
}

// The components of a key path, folded, so that paths compare component by component without case.
std::vector<std::string> FoldedKeyComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = FindSeparator(path, start);
    parts.push_back(FoldedName(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Tree order: a key's parent before it, siblings by name without regard to case.
bool TreeOrder(const KeyData& a, const KeyData& b) {
  return FoldedKeyComponents(a.path) < FoldedKeyComponents(b.path);
}

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendHex(std::string* out, Dword type, std::string_view data) {
  char prefix[16];
  if (type == kRegBinary) {
    std::snprintf(prefix, sizeof prefix, "hex:");
  } else {
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
  }
  out->append(prefix);
  for (std::size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(data[i]));
    out->append(byte);
  }
}

// Reads a quoted text at text[*at], which must be '"'. Advances past the closing quote.
bool ParseQuoted(std::string_view text, std::size_t* at, std::string* out) {
  if (*at >= text.size() || text[*at] != '"') return false;
  out->clear();
  for (std::size_t i = *at + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out->push_back(text[++i]);
    } else if (c == '"') {
      *at = i + 1;
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view text, std::string* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return false;
    out->push_back(static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    i += 2;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return true;
    if (text[i++] != ',') return false;
  }
  return out->empty();
}

bool ParseData(std::string_view text, Value* value) {
  if (!text.empty() && text.front() == '"') {
    std::size_t at = 0;
    value->type = kRegSz;
    return ParseQuoted(text, &at, &value->data) && at == text.size();
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string_view digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    value->type = kRegDword;
    value->data = std::string{static_cast<char>(number), static_cast<char>(number >> 8),
                              static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    value->type = kRegBinary;
    return ParseHexBytes(text.substr(4), &value->data);
  }
  if (text.rfind("hex(", 0) == 0) {
    std::size_t close = text.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    Dword type = 0;
    for (char c : text.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return false;
      type = type * 16 + static_cast<Dword>(HexDigit(c));
    }
    value->type = type;
    return ParseHexBytes(text.substr(close + 2), &value->data);
  }
  return false;
}

void AppendValue(std::string* out, const Value& value) {
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out->push_back('=');
  out->append(FormatValueData(value.type, value.data));
  out->append("\r\n");
}

}  // namespace

std::string FormatValueData(Dword type, std::string_view data) {
  std::string out;
  bool plainText = type == kRegSz && data.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
  if (plainText) {
    AppendQuoted(&out, data);
  } else if (type == kRegDword && data.size() == 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x",
                  static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24));
    out.append(number);
  } else {
    AppendHex(&out, type, data);
  }
  return out;
}

Value* KeyData::FindValue(std::string_view name) {
  for (Value& value : values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

KeyData* Store::Find(std::string_view path) {
  for (KeyData& key : keys_) {
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

const KeyData* Store::Find(std::string_view path) const {
  return const_cast<Store*>(this)->Find(path);
}

KeyData& Store::Create(std::string_view path, bool* created) {
  *created = false;
  // Every key on the path below the root, the root's own name aside.
  std::size_t slash = FindSeparator(path, 0);
  while (slash != std::string_view::npos) {
    std::size_t next = FindSeparator(path, slash + 1);
    std::string_view prefix = path.substr(0, next == std::string_view::npos ? path.size() : next);
    if (Find(prefix) == nullptr) {
      // A key keeps the case of the parents that already exist.
      std::string name(prefix);
      std::size_t parentEnd = slash;
      if (const KeyData* parent = Find(std::string_view(name).substr(0, parentEnd))) {
        name = parent->path + name.substr(parentEnd);
      }
      keys_.push_back({name, {}});
      *created = true;
    }
    slash = next;
  }
  KeyData* key = Find(path);
  if (key == nullptr) {
    keys_.push_back({std::string(path), {}});
    *created = true;
    key = &keys_.back();
  }
  return *key;
}

Dword ReadKeyPath(std::string_view subKey, std::string* relative) {
  constexpr Dword kErrorBadPathname = 161;
  constexpr Dword kErrorMoreData = 234;
  // The longest key name component, and the longest path one narrow call converts.
  constexpr std::size_t kKeyNameChars = 256;
  constexpr std::size_t kNarrowPathChars = 260;
  relative->clear();
  if (subKey.empty()) return kErrorSuccess;
  const unsigned codePage = codepage::Ansi();
  std::u32string text = codepage::Decode(subKey, codePage);
  if (text.size() > kNarrowPathChars) return kErrorMoreData;
  if (text.front() == U'\\') return kErrorBadPathname;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U'\\') continue;
    std::u32string_view component = std::u32string_view(text).substr(start, i - start);
    start = i + 1;
    if (component.empty()) continue;
    if (component.size() > kKeyNameChars) return kErrorInvalidParameter;
    if (!relative->empty()) *relative += '\\';
    *relative += codepage::Encode(component, codePage);
  }
  return kErrorSuccess;
}

bool ParseRegistryText(std::string_view text, Store* store, std::size_t* errorLine) {
  store->keys().clear();
  *errorLine = 0;
  if (text.empty()) return true;
  std::size_t number = 0;
  std::size_t start = 0;
  KeyData* current = nullptr;
  bool header = false;
  auto fail = [&]() {
    *errorLine = number;
    return false;
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    ++number;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A long hex value continues on the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && start < text.size()) {
      line.pop_back();
      end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view more = text.substr(start, end - start);
      if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
      while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
      line.append(more);
      ++number;
      start = end + 1;
    }
    if (!header) {
      if (line != kHeader) return fail();
      header = true;
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return fail();
      std::string path = line.substr(1, line.size() - 2);
      current = store->Find(path);
      if (current == nullptr) {
        store->keys().push_back({path, {}});
        current = &store->keys().back();
      }
      continue;
    }
    if (current == nullptr) return fail();
    Value value;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!ParseQuoted(line, &at, &value.name) || value.name.empty()) {
      return fail();
    }
    if (at >= line.size() || line[at] != '=') return fail();
    if (!ParseData(std::string_view(line).substr(at + 1), &value)) return fail();
    if (Value* same = current->FindValue(value.name)) {
      *same = value;
    } else {
      current->values.push_back(value);
    }
  }
  if (!header) return fail();
  return true;
}

std::string FormatRegistryText(const Store& store) {
  std::vector<KeyData> keys = store.keys();
  std::stable_sort(keys.begin(), keys.end(), TreeOrder);
  std::string out = std::string(kHeader) + "\r\n\r\n";
  for (const KeyData& key : keys) {
    out += "[" + key.path + "]\r\n";
    for (const Value& value : key.values) AppendValue(&out, value);
    out += "\r\n";
  }
  return out;
}

}  // namespace platform::registry
