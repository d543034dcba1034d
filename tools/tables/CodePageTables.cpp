// Reads the measurements of MeasureCodePages.exe and writes platform/posix/CodePageTables.inc: for each code
// page, where Windows' conversions differ from glibc's iconv converting exactly. The POSIX machine converts
// with iconv and these tables, which so reproduce every conversion measured.
//   decode runs:     byte sequences (a byte, or lead << 8 | trail) that Windows decodes otherwise than iconv,
//                    or that iconv refuses and Windows maps to a character other than its default one
//   encode entries:  BMP characters that Windows encodes otherwise than iconv would (its best-fit mappings,
//                    '?' where iconv would have a mapping), the inverse of the decode runs aside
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

namespace {

struct Page {
  unsigned number;
  const char* iconvName;
  unsigned defaultUnit;  // what Windows makes of a sequence it cannot decode
};
const Page kPages[] = {{1252, "CP1252", 0x3F}, {932, "CP932", 0x30FB}, {936, "CP936", 0x3F},
                       {949, "CP949", 0x3F}, {950, "CP950", 0x3F}};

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
    std::istringstream words(line);
    std::string kind;
    unsigned number = 0;
    words >> kind >> number;
    const Page* page = nullptr;
    for (const Page& p : kPages) page = p.number == number ? &p : page;
    if (page == nullptr) continue;
    std::string word;
    std::vector<unsigned> left, right;
    bool arrow = false;
    while (words >> word) {
      if (word == "->") {
        arrow = true;
        continue;
      }
      (arrow ? right : left).push_back(static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    if (kind == "M") {
      std::string bytes;
      for (unsigned b : left) bytes += static_cast<char>(b);
      std::vector<unsigned> mine;
      bool decoded = IconvDecode(page->iconvName, bytes, &mine);
      if (right.size() != 1) {
        std::fprintf(stderr, "%u: %s decodes to %zu units; not representable\n", number, line.c_str(), right.size());
        return 1;
      }
      bool asDefault = right[0] == page->defaultUnit;
      if ((decoded && mine == right) || (!decoded && asDefault)) continue;
      decodes[number][SequenceOf(bytes)] = right[0];
    } else if (kind == "W" && left.size() == 1) {
      std::string wine;
      for (unsigned b : right) wine += static_cast<char>(b);
      encodes[number][left[0]] = wine;
    }
  }

  std::printf("// Generated by tools/tables/generate-code-pages from measurements under Wine 8; do not edit.\n");
  for (const Page& page : kPages) {
    // The decode runs: consecutive sequences that decode to consecutive units, or all to one unit.
    std::vector<Run> runs;
    std::map<unsigned, unsigned> inverse;  // unit -> the first sequence the runs decode to it
    for (const auto& [sequence, unit] : decodes[page.number]) {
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
    for (const auto& [unit, wine] : encodes[page.number]) {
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
        return 1;
      }
      char item[32];
      std::snprintf(item, sizeof item, "{0x%04X, 0x%04X},", unit, SequenceOf(wine));
      items.push_back(item);
    }
    if (items.empty()) items.push_back("{0, 0},");
    PrintTable("EncodeEntry kEncode", page.number, items);
  }
  return 0;
}
