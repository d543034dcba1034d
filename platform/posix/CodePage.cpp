// The POSIX machine's code pages: the one CUSTOMCHECK_CODEPAGE chooses, decoded and encoded by the measured
// tables of CodePageTables.inc: a single-byte code page by them alone, a double-byte one by glibc's iconv but
// where Windows' tables differ from iconv's. UTF-8 is CodePage.cpp's of the models.
#include "CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::codepage {

namespace {

// Byte sequences first..last (a byte, or lead << 8 | trail) that decode to unit, unit + step, ...
struct DecodeRun {
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t unit;
  std::uint16_t step;
};
// A BMP character and the byte sequence Windows encodes it as.
struct EncodeEntry {
  std::uint16_t unit;
  std::uint16_t sequence;
};

#include "CodePageTables.inc"

// A code page as the tables hold it. A single-byte one is whole in them: the characters of its bytes 80 to FF
// (below that, ASCII) and its best fits. A double-byte one is glibc's iconv but where Windows differs.
struct Page {
  unsigned number;
  const char* iconvName;      // double-byte only
  char32_t defaultCharacter;  // what a sequence that cannot be decoded becomes
  const char16_t* high;       // single-byte only: the characters of the bytes 80 to FF
  const DecodeRun* decode;
  std::size_t decodeCount;
  const EncodeEntry* encode;  // single-byte: the best fits; double-byte: where Windows encodes otherwise
  std::size_t encodeCount;
};

template <std::size_t E>
constexpr Page SingleBytePage(unsigned number, const char16_t (&high)[128], const EncodeEntry (&bestFit)[E]) {
  return Page{number, nullptr, U'?', high, nullptr, 0, bestFit, E};
}

template <std::size_t D, std::size_t E>
constexpr Page DoubleBytePage(unsigned number, const char* name, char32_t fallback, const DecodeRun (&decode)[D],
                              const EncodeEntry (&encode)[E]) {
  return Page{number, name, fallback, nullptr, decode, D, encode, E};
}

// In the order the host lists them: 1252 first, as the machine's default, then by number.
const Page kPages[] = {
    SingleBytePage(1252, kHigh1252, kBestFit1252),
    SingleBytePage(874, kHigh874, kBestFit874),
    SingleBytePage(1250, kHigh1250, kBestFit1250),
    SingleBytePage(1251, kHigh1251, kBestFit1251),
    SingleBytePage(1253, kHigh1253, kBestFit1253),
    SingleBytePage(1254, kHigh1254, kBestFit1254),
    SingleBytePage(1255, kHigh1255, kBestFit1255),
    SingleBytePage(1256, kHigh1256, kBestFit1256),
    SingleBytePage(1257, kHigh1257, kBestFit1257),
    SingleBytePage(1258, kHigh1258, kBestFit1258),
    DoubleBytePage(932, "CP932", 0x30FB, kDecode932, kEncode932),  // KATAKANA MIDDLE DOT, as Windows decodes junk
    DoubleBytePage(936, "CP936", U'?', kDecode936, kEncode936),
    DoubleBytePage(949, "CP949", U'?', kDecode949, kEncode949),
    DoubleBytePage(950, "CP950", U'?', kDecode950, kEncode950),
};

const Page* FindPage(unsigned number) {
  for (const Page& page : kPages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

bool IsDoubleByte(const Page& page) { return page.high == nullptr; }

// One converter of this thread for each direction and code page: iconv keeps state, so none is shared.
class Converters {
 public:
  ~Converters() {
    for (auto& [key, cd] : open_) {
      if (cd != kInvalid) iconv_close(cd);
    }
  }
  // cd converting from or to UTF-32 (the machine's byte order), or kInvalid when iconv lacks the code page.
  iconv_t Get(const Page& page, bool decode) {
    auto key = std::make_pair(page.number, decode);
    auto it = open_.find(key);
    if (it != open_.end()) return it->second;
    iconv_t cd = decode ? iconv_open("UTF-32", page.iconvName) : iconv_open(page.iconvName, "UTF-32");
    // "UTF-32" writes a byte-order mark first; the machine's own order needs none.
    if (cd != kInvalid) iconv_close(cd);
    cd = decode ? iconv_open(kNativeUtf32, page.iconvName) : iconv_open(page.iconvName, kNativeUtf32);
    open_[key] = cd;
    return cd;
  }
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

 private:
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static constexpr const char* kNativeUtf32 = "UTF-32LE";
#else
  static constexpr const char* kNativeUtf32 = "UTF-32BE";
#endif
  std::map<std::pair<unsigned, bool>, iconv_t> open_;
};

Converters& ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

// iconv's exact decoding of one character's bytes, or false.
bool IconvDecode(const Page& page, const char* bytes, std::size_t length, char32_t* out) {
  iconv_t cd = ThreadConverters().Get(page, true);
  if (cd == Converters::kInvalid) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t inLeft = length;
  char32_t result[2] = {};
  char* at = reinterpret_cast<char*>(result);
  std::size_t outLeft = sizeof result;
  if (iconv(cd, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      outLeft != sizeof result - sizeof(char32_t)) {
    return false;
  }
  *out = result[0];
  return true;
}

bool IconvEncode(const Page& page, char32_t c, std::string* out) {
  iconv_t cd = ThreadConverters().Get(page, false);
  if (cd == Converters::kInvalid) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = reinterpret_cast<char*>(&c);
  std::size_t inLeft = sizeof c;
  char bytes[8];
  char* at = bytes;
  std::size_t outLeft = sizeof bytes;
  if (iconv(cd, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  out->assign(bytes, at);
  return true;
}

// The measured decoding of a sequence, when Windows' differs from iconv's.
bool TableDecode(const Page& page, unsigned sequence, char32_t* out) {
  for (std::size_t i = 0; i < page.decodeCount; ++i) {
    const DecodeRun& run = page.decode[i];
    if (sequence >= run.first && sequence <= run.last && run.first != 0) {
      *out = run.unit + (sequence - run.first) * run.step;
      return true;
    }
  }
  return false;
}

void AppendSequence(std::string* out, unsigned sequence) {
  if (sequence > 0xFF) out->push_back(static_cast<char>(sequence >> 8));
  out->push_back(static_cast<char>(sequence & 0xFF));
}

// The page's encode entry for c, or null.
const EncodeEntry* FindEntry(const Page& page, char32_t c) {
  const EncodeEntry* end = page.encode + page.encodeCount;
  const EncodeEntry* entry = std::lower_bound(page.encode, end, c, [](const EncodeEntry& e, char32_t unit) {
    return e.unit < unit;
  });
  return entry != end && entry->unit == c && entry->sequence != 0 ? entry : nullptr;
}

// The measured encoding of a character, when Windows' differs from iconv's: the best fits first, then the
// inverse of the decode table.
bool TableEncode(const Page& page, char32_t c, std::string* out, bool* exact) {
  if (const EncodeEntry* entry = FindEntry(page, c)) {
    AppendSequence(out, entry->sequence);
    // A best fit decodes to another character; an entry that decodes back to c is an exact mapping.
    char32_t back = 0;
    *exact = (TableDecode(page, entry->sequence, &back) ||
              IconvDecode(page, out->data() + out->size() - (entry->sequence > 0xFF ? 2 : 1),
                          entry->sequence > 0xFF ? 2 : 1, &back)) &&
             back == c;
    return true;
  }
  for (std::size_t i = 0; i < page.decodeCount; ++i) {
    const DecodeRun& run = page.decode[i];
    if (run.first == 0) continue;
    unsigned count = run.step == 0 ? 1 : run.last - run.first + 1;
    if (c >= run.unit && c < run.unit + count) {
      AppendSequence(out, run.first + (c - run.unit));
      *exact = true;
      return true;
    }
  }
  return false;
}

// A single-byte code page as two tables, made once: every byte's character, and every character's byte.
struct SingleByteTable {
  char32_t decode[256];
  std::unordered_map<char32_t, unsigned char> encode;
};

const SingleByteTable& SingleBytes(const Page& page) {
  static std::mutex mutex;
  static std::map<unsigned, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<SingleByteTable>& table = tables[page.number];
  if (!table) {
    table = std::make_unique<SingleByteTable>();
    for (unsigned b = 0; b < 256; ++b) {
      char32_t c = b < 0x80 ? b : page.high[b - 0x80];
      table->decode[b] = c;
      table->encode.emplace(c, static_cast<unsigned char>(b));
    }
  }
  return *table;
}

// One character encoded; false when it has no mapping at all (the caller writes '?').
bool EncodeCharacter(const Page& page, char32_t c, std::string* out, bool* exact) {
  *exact = true;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
    return true;
  }
  if (c > 0xFFFF) return false;
  if (!IsDoubleByte(page)) {
    const SingleByteTable& table = SingleBytes(page);
    auto it = table.encode.find(c);
    if (it != table.encode.end()) {
      out->push_back(static_cast<char>(it->second));
      return true;
    }
    const EncodeEntry* fit = FindEntry(page, c);
    if (fit == nullptr) return false;
    *exact = false;
    out->push_back(static_cast<char>(fit->sequence));
    return true;
  }
  if (TableEncode(page, c, out, exact)) return true;
  std::string bytes;
  if (!IconvEncode(page, c, &bytes)) return false;
  out->append(bytes);
  return true;
}

std::u32string DecodeUsing(const Page& page, std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const bool doubleByte = IsDoubleByte(page);
  // Made at the first byte beyond ASCII: ASCII is itself in every code page, and a text of ASCII alone never
  // loads a converter.
  const SingleByteTable* single = nullptr;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    if (!doubleByte) {
      if (single == nullptr) single = &SingleBytes(page);
      out.push_back(single->decode[b]);
      ++i;
      continue;
    }
    char32_t c = page.defaultCharacter;
    if (IsLeadByte(page.number, b)) {
      // A lead byte takes the next byte with it, whatever it is, but for the NUL that ends a string: alone it
      // is junk.
      if (CharacterLength(text, i, page.number) == 2) {
        unsigned sequence = b << 8 | static_cast<unsigned char>(text[i + 1]);
        if (!TableDecode(page, sequence, &c) && !IconvDecode(page, text.data() + i, 2, &c)) {
          c = page.defaultCharacter;
        }
        i += 2;
      } else {
        ++i;
      }
    } else {
      if (!TableDecode(page, b, &c) && !IconvDecode(page, text.data() + i, 1, &c)) c = page.defaultCharacter;
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

unsigned Ansi() {
  const char* chosen = std::getenv("CUSTOMCHECK_CODEPAGE");
  if (chosen == nullptr || *chosen == '\0') return kDefault;
  // Decimal digits alone, as the host's --codepage takes them: no sign, no blank, no other base.
  unsigned long number = 0;
  for (const char* p = chosen; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || number > kUtf8) return kNone;
    number = number * 10 + static_cast<unsigned long>(*p - '0');
  }
  return IsSupported(static_cast<unsigned>(number)) ? static_cast<unsigned>(number) : kNone;
}

const std::vector<unsigned>& MachineCodePages() {
  static const std::vector<unsigned> pages = [] {
    std::vector<unsigned> numbers = {kUtf8};
    for (const Page& page : kPages) numbers.push_back(page.number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }();
  return pages;
}

bool IsSupported(unsigned codePage) { return codePage == kUtf8 || FindPage(codePage) != nullptr; }

bool IsLeadByte(unsigned codePage, unsigned char byte) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

std::u32string Decode(std::string_view text, unsigned codePage) {
  if (codePage == kUtf8) return FromUtf8(text);
  if (const Page* page = FindPage(codePage)) return DecodeUsing(*page, text);
  std::u32string out;
  for (unsigned char b : text) out.push_back(b < 0x80 ? b : U'?');
  return out;
}

namespace {
bool EncodeText(std::u32string_view text, unsigned codePage, std::string* out, bool exactOnly) {
  out->clear();
  if (codePage == kUtf8) {
    *out = ToUtf8(text);
    return true;
  }
  const Page* page = FindPage(codePage);
  out->reserve(text.size());
  for (char32_t c : text) {
    bool exact = true;
    if (page == nullptr) {
      // No code page: ASCII alone has a mapping.
      exact = c < 0x80;
      out->push_back(exact ? static_cast<char>(c) : '?');
      if (exactOnly && !exact) return false;
      continue;
    }
    if (EncodeCharacter(*page, c, out, &exact)) {
      if (exactOnly && !exact) return false;
      continue;
    }
    if (exactOnly) return false;
    // No mapping: the default character, once for each UTF-16 unit Windows would have seen.
    out->append(c > 0xFFFF ? "??" : "?");
  }
  return true;
}
}  // namespace

std::string Encode(std::u32string_view text, unsigned codePage) {
  std::string out;
  EncodeText(text, codePage, &out, false);
  return out;
}

bool EncodeExactly(std::u32string_view text, unsigned codePage, std::string* out) {
  return EncodeText(text, codePage, out, true);
}

}  // namespace platform::codepage
