// A value's line in REGEDIT4 text, and the one formatting of a value's data.
#include "RegistryValueText.h"

#include <cstring>

#include "RegistryText.h"

namespace platform::registry {

namespace {

constexpr Dword kRegBinary = 3;
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' || text[i] == '"') {
      out->append(text.substr(run, i - run));
      out->push_back('\\');
      run = i;
    }
  }
  out->append(text.substr(run));
  out->push_back('"');
}


void AppendHex(std::string* out, Dword type, std::string_view data) {
  if (type == kRegBinary) {
    out->append("hex:");
  } else {
    out->append("hex(");
    int digits = 1;
    while (digits < 8 && (type >> (digits * 4)) != 0) ++digits;
    AppendHexNumber(out, type, digits);
    out->append("):");
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out->push_back(',');
    AppendHexNumber(out, static_cast<unsigned char>(data[i]), 2);
  }
}


// Whether a text can stand quoted on its line.

bool IsPlainText(std::string_view data) {
  for (char c : data) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}


void AppendValueData(std::string* out, Dword type, std::string_view data) {
  bool plainText = type == kRegSz && IsPlainText(data);
  if (plainText) {
    AppendQuoted(out, data);
  } else if (type == kRegDword && data.size() == 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
    out->append("dword:");
    AppendHexNumber(out, b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24, 8);
  } else {
    AppendHex(out, type, data);
  }
}


// A value's line as the writer writes it, without its line end.

// Reads a quoted text at text[*at], which must be '"', and advances past the closing quote. out is a view of the

// text itself where the quoted text has no escapes, else of scratch, which holds it without them.

// The value of each byte as a hex digit, or -1.

struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9' ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
    }
  }
};

constexpr HexDigits kHexValue;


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


// Reads a value's data after the '='; data is a view of the text or of scratch.

}  // namespace

void AppendHexNumber(std::string* out, std::uint32_t number, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kHexDigits[(number >> shift) & 0xF]);
}


void AppendValueLine(std::string* out, std::string_view name, Dword type, std::string_view data) {
  if (name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, name);
  }
  out->push_back('=');
  AppendValueData(out, type, data);
}


bool ParseQuoted(std::string_view text, std::size_t* at, std::string* scratch, std::string_view* out) {
  if (*at >= text.size() || text[*at] != '"') return false;
  const std::size_t start = *at + 1;
  // Most texts have no backslash: the closing quote is the next one.
  const char* begin = text.data() + start;
  std::size_t left = text.size() - start;
  const char* quote = static_cast<const char*>(std::memchr(begin, '"', left));
  if (quote != nullptr && std::memchr(begin, '\\', static_cast<std::size_t>(quote - begin)) == nullptr) {
    *out = std::string_view(begin, static_cast<std::size_t>(quote - begin));
    *at = static_cast<std::size_t>(quote - text.data()) + 1;
    return true;
  }
  scratch->clear();
  std::size_t run = start;  // the start of the characters not yet taken
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      scratch->append(text.substr(run, i - run));
      run = ++i;
    } else if (c == '"') {
      scratch->append(text.substr(run, i - run));
      *out = *scratch;
      *at = i + 1;
      return true;
    }
  }
  return false;
}


int HexDigit(char c) { return kHexValue.value[static_cast<unsigned char>(c)]; }


bool ParseData(std::string_view text, Dword* type, std::string* scratch, std::string_view* data) {
  if (!text.empty() && text.front() == '"') {
    std::size_t at = 0;
    *type = kRegSz;
    return ParseQuoted(text, &at, scratch, data) && at == text.size();
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string_view digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t number = 0;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0) return false;
      number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    *type = kRegDword;
    scratch->resize(4);
    for (int i = 0; i < 4; ++i) (*scratch)[i] = static_cast<char>(number >> (8 * i));
    *data = *scratch;
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    *type = kRegBinary;
    *data = std::string_view();
    if (!ParseHexBytes(text.substr(4), scratch)) return false;
    *data = *scratch;
    return true;
  }
  if (text.rfind("hex(", 0) == 0) {
    std::size_t close = text.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    Dword number = 0;
    for (char c : text.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return false;
      number = number * 16 + static_cast<Dword>(HexDigit(c));
    }
    *type = number;
    if (!ParseHexBytes(text.substr(close + 2), scratch)) return false;
    *data = *scratch;
    return true;
  }
  return false;
}

std::string FormatValueData(Dword type, std::string_view data) {
  std::string out;
  AppendValueData(&out, type, data);
  return out;
}

}  // namespace platform::registry
