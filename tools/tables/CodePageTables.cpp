// Reads the measurements of MeasureCodePages.exe and writes platform/posix/CodePageTables.inc. A single-byte
// code page is written whole: each byte's character, and the best fits. A double-byte one is written as where
// Windows' conversions differ from glibc's iconv converting exactly, as the POSIX machine converts it with iconv
// and these tables. Either way the tables reproduce every conversion measured (tools/tables/CheckCodePages.cpp
// checks that).
//   single-byte:     the characters of the bytes 80 to FF (every code page reads 00 to 7F as ASCII), and the
//                    BMP characters that Windows writes as a byte that reads as another character (its best fits)
//   double-byte:     decode runs: byte sequences (a byte, or lead << 8 | trail) that Windows decodes otherwise
//                    than iconv, or that iconv refuses and Windows maps to a character other than its default
//                    one; encode entries: BMP characters that Windows encodes otherwise than iconv would (its
//                    best-fit mappings, '?' where iconv would have a mapping), the inverse of the decode runs aside
// Usage: code-page-tables MEASUREMENTS > platform/posix/CodePageTables.inc
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Measurement.h"

namespace {

struct Page {
  unsigned number;
  const char* iconvName;  // null for a single-byte code page, which is written whole
  unsigned defaultUnit;   // what Windows makes of a sequence it cannot decode
};
const Page kPages[] = {{1252, nullptr, 0x3F}, {874, nullptr, 0x3F},  {1250, nullptr, 0x3F},
                       {1251, nullptr, 0x3F}, {1253, nullptr, 0x3F}, {1254, nullptr, 0x3F},
                       {1255, nullptr, 0x3F}, {1256, nullptr, 0x3F}, {1257, nullptr, 0x3F},
                       {1258, nullptr, 0x3F}, {932, "CP932", 0x30FB}, {936, "CP936", 0x3F},
                       {949, "CP949", 0x3F},  {950, "CP950", 0x3F}};

// iconv's exact decoding of bytes, or false.
bool IconvDecode(const char* name, const std::string& bytes, std::vector<unsigned>* units) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror(name);
    std::exit(1);
  }
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char out[64];
  char* at = out;
  std::size_t outLeft = sizeof out;
  bool ok = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 &&
            iconv(cd, nullptr, nullptr, &at, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  units->clear();
  if (!ok) return false;
  for (char* p = out; p + 1 < at; p += 2) {
    units->push_back(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
  }
  return true;
}

bool IconvEncode(const char* name, unsigned unit, std::string* bytes) {
  iconv_t cd = iconv_open(name, "UTF-16LE");
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char* from = in;
  std::size_t inLeft = 2;
  char out[16];
  char* at = out;
  std::size_t outLeft = sizeof out;
  bool ok = iconv(cd, &from, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (ok) bytes->assign(out, at);
  return ok;
}

unsigned SequenceOf(const std::string& bytes) {
  return bytes.size() == 1 ? static_cast<unsigned char>(bytes[0])
                           : (static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
}

// An encode entry as C++: a character and the byte sequence Windows writes for it.
std::string EncodeItem(unsigned unit, const std::string& bytes) {
  char item[32];
  std::snprintf(item, sizeof item, "{0x%04X, 0x%04X},", unit, SequenceOf(bytes));
  return item;
}

struct Run {
  unsigned first, last, unit, step;
};

// A table as C++, its items wrapped at 116 columns.
void PrintTable(const char* type, unsigned number, const std::vector<std::string>& items) {
  std::printf("constexpr %s%u[] = {\n", type, number);
  std::string line;
  for (const std::string& item : items) {
    if (!line.empty() && line.size() + 1 + item.size() > 112) {
      std::printf("    %s\n", line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  std::printf("    %s\n};\n", line.c_str());
}

// A single-byte code page, whole: the characters of the bytes 80 to FF, and the best fits.
bool PrintSingleByte(const Page& page, const std::map<unsigned, unsigned>& decodes,
                     const std::map<unsigned, std::string>& encodes) {
  std::map<unsigned, unsigned> byteOf;  // unit -> the byte that reads as it
  for (unsigned b = 0; b < 256; ++b) {
    auto it = decodes.find(b);
    if (it == decodes.end()) {
      std::fprintf(stderr, "%u: byte %02X not measured\n", page.number, b);
      return false;
    }
    if (b < 0x80 && it->second != b) {
      std::fprintf(stderr, "%u: byte %02X reads as U+%04X, not as ASCII\n", page.number, b, it->second);
      return false;
    }
    if (!byteOf.emplace(it->second, b).second) {
      std::fprintf(stderr, "%u: two bytes read as U+%04X; not representable\n", page.number, it->second);
      return false;
    }
  }
  std::vector<std::string> items;
  for (unsigned b = 0x80; b < 256; ++b) {
    char item[16];
    std::snprintf(item, sizeof item, "0x%04X,", decodes.at(b));
    items.push_back(item);
  }
  PrintTable("char16_t kHigh", page.number, items);
  items.clear();
  for (const auto& [unit, wine] : encodes) {
    auto exact = byteOf.find(unit);
    std::string expected = exact != byteOf.end() ? std::string(1, static_cast<char>(exact->second)) : "?";
    if (wine == expected) continue;
    if (wine.size() != 1 || exact != byteOf.end()) {
      std::fprintf(stderr, "%u: U+%04X encodes to %zu bytes, not as it reads; not representable\n", page.number,
                   unit, wine.size());
      return false;
    }
    items.push_back(EncodeItem(unit, wine));
  }
  if (items.empty()) items.push_back("{0, 0},");
  PrintTable("EncodeEntry kBestFit", page.number, items);
  return true;
}

// A double-byte code page as where it differs from iconv: the decode runs and the encode entries.
bool PrintDoubleByte(const Page& page, const std::map<unsigned, unsigned>& decodes,
                     const std::map<unsigned, std::string>& encodes) {
  // The decode runs: consecutive sequences that decode to consecutive units, or all to one unit.
  std::vector<Run> runs;
  std::map<unsigned, unsigned> inverse;  // unit -> the first sequence the runs decode to it
  for (const auto& [sequence, unit] : decodes) {
    std::vector<unsigned> mine;
    std::string bytes = sequence > 0xFF ? std::string{static_cast<char>(sequence >> 8), static_cast<char>(sequence & 0xFF)}
                                        : std::string(1, static_cast<char>(sequence));
    bool decoded = IconvDecode(page.iconvName, bytes, &mine);
    if ((decoded && mine == std::vector<unsigned>{unit}) || (!decoded && unit == page.defaultUnit)) continue;
    if (!inverse.count(unit)) inverse[unit] = sequence;
    if (!runs.empty()) {
      Run& run = runs.back();
      bool next = sequence == run.last + 1 && (sequence >> 8) == (run.last >> 8);
      if (next && run.first == run.last && (unit == run.unit + 1 || unit == run.unit)) {
        run.step = unit == run.unit ? 0 : 1;
        run.last = sequence;
        continue;
      }
      if (next && run.first != run.last && unit == run.unit + (sequence - run.first) * run.step) {
        run.last = sequence;
        continue;
      }
    }
    runs.push_back({sequence, sequence, unit, 1});
  }
  std::vector<std::string> items;
  for (const Run& run : runs) {
    char item[64];
    std::snprintf(item, sizeof item, "{0x%04X, 0x%04X, 0x%04X, %u},", run.first, run.last, run.unit, run.step);
    items.push_back(item);
  }
  if (items.empty()) items.push_back("{0, 0, 0, 0},");
  PrintTable("DecodeRun kDecode", page.number, items);

  items.clear();
  for (const auto& [unit, wine] : encodes) {
    std::string expected;
    if (auto it = inverse.find(unit); it != inverse.end()) {
      unsigned s = it->second;
      expected = s > 0xFF ? std::string{static_cast<char>(s >> 8), static_cast<char>(s & 0xFF)}
                          : std::string(1, static_cast<char>(s));
    } else if (!IconvEncode(page.iconvName, unit, &expected)) {
      expected = "?";
    }
    if (expected == wine) continue;
    if (wine.empty() || wine.size() > 2) {
      std::fprintf(stderr, "%u: U+%04X encodes to %zu bytes; not representable\n", page.number, unit, wine.size());
      return false;
    }
    items.push_back(EncodeItem(unit, wine));
  }
  if (items.empty()) items.push_back("{0, 0},");
  PrintTable("EncodeEntry kEncode", page.number, items);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: code-page-tables MEASUREMENTS\n");
    return 64;
  }
  std::map<unsigned, std::map<unsigned, unsigned>> decodes;      // page -> sequence -> unit
  std::map<unsigned, std::map<unsigned, std::string>> encodes;  // page -> unit -> bytes
  std::ifstream in(argv[1]);
  std::string line;
  while (std::getline(in, line)) {
    Measurement m = ReadMeasurement(line);
    const unsigned number = m.page;
    const std::vector<unsigned>& left = m.left;
    const std::vector<unsigned>& right = m.right;
    const Page* page = nullptr;
    for (const Page& p : kPages) page = p.number == number ? &p : page;
    if (page == nullptr) continue;
    if (m.kind == "M") {
      if (right.size() != 1) {
        std::fprintf(stderr, "%u: %s decodes to %zu units; not representable\n", number, line.c_str(), right.size());
        return 1;
      }
      std::string bytes;
      for (unsigned b : left) bytes += static_cast<char>(b);
      decodes[number][SequenceOf(bytes)] = right[0];
    } else if (m.kind == "W" && left.size() == 1) {
      std::string wine;
      for (unsigned b : right) wine += static_cast<char>(b);
      encodes[number][left[0]] = wine;
    }
  }

  std::printf("// Generated by tools/tables/generate-code-pages from measurements under Wine 8; do not edit.\n");
  for (const Page& page : kPages) {
    bool printed = page.iconvName == nullptr ? PrintSingleByte(page, decodes[page.number], encodes[page.number])
                                             : PrintDoubleByte(page, decodes[page.number], encodes[page.number]);
    if (!printed) return 1;
  }
  return 0;
}
