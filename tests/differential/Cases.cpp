// The case generator: a valid list of a small package, then a few mutations drawn from the seed and index, at
// the level of the rows, of the lines and of the file's bytes.
#include "Cases.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "CaseFold.h"
#include "CodePage.h"
#include "ListFile.h"
#include "RegistryValues.h"

namespace differential {

namespace {

// splitmix64: the same numbers on every platform and compiler, unlike the standard distributions.
class Random {
 public:
  // Seed and index are multiplied by different odd constants before they are combined, so
  // neighbouring cases start from distant states. The + 1 lets index 0 contribute as well.
  Random(std::uint64_t seed, std::uint64_t index) : state_(seed * 0x9E3779B97F4A7C15ULL ^ (index + 1) * 0xD1B54A32D192ED03ULL) {}
  // The state advances by a fixed step and the result is a scrambled copy of it. All arithmetic is
  // unsigned, so overflow wraps by definition.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n == 0 it returns 0 without drawing, so the sequence does not advance.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // Percent(15) is true for the draws 0 to 14 out of 0 to 99; 0 would never be true and 100
  // always.
  bool Percent(unsigned percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty: Below(0) gives 0, and there would be no item 0 to refer to.
    return items[Below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// Characters of a code page for names and values beyond ASCII: some of them, and pairs that Windows takes as
// one letter in two cases, and pairs it takes as two.
struct Alphabet {
  std::vector<std::string> letters;
  // The two spellings should meet as one name when Windows compares them.
  std::vector<std::pair<std::string, std::string>> sameLetter;
  // These look related but must stay two names, such as a sharp s and "SS".
  std::vector<std::pair<std::string, std::string>> otherLetter;
};

Alphabet AlphabetOf(unsigned codePage) {
  switch (codePage) {
    case 932:
      // Second bytes 5C and 7C, the bytes of '\\' and '|': SO, HYOU, PO.
      return {{"\x83\x5C", "\x95\x5C", "\x83\x7C", "\x82\x60", "\xB1", "\x83\x41", "\x88\x9F", "\x81\x40"},
              {{"\x82\x60", "\x82\x81"}, {"\x83\x9F", "\x83\xBF"}, {"\x84\x40", "\x84\x70"}},
              {{"\xB6", "\x83\x4A"}, {"\x82\x60", "A"}}};
    case 936:
      return {{"\xB1\xED", "\xA3\xC1", "\xA8\xA6", "\x80", "\xD6\xD0", "\x81\x5C", "\x81\x7C"},
              {{"\xA3\xC1", "\xA3\xE1"}, {"\xA6\xA1", "\xA6\xC1"}},
              {{"\xA8\xA6", "e"}}};
    case 949:
      return {{"\xB0\xA1", "\xA3\xC1", "\xAB\xBD", "\xC7\xD1"}, {{"\xA3\xC1", "\xA3\xE1"}}, {{"\xB0\xA1", "A"}}};
    case 950:
      return {{"\xAA\xED", "\xA2\xCF", "\xA1\x5C", "\xA4\x5C", "\xA1\x7C", "\xA4\xA4"}, {{"\xA2\xCF", "\xA2\xE9"}},
              {{"\xAA\xED", "A"}}};
    // The single-byte code pages: letters, marks and a byte the code page leaves undefined. A script without
    // case has its pair of one letter in ASCII's two cases.
    case 874:
      return {{"\xA1", "\xA2", "\xC0", "\xE9", "\x80", "\xDB"}, {{"\xA1" "a", "\xA1" "A"}}, {{"\xA2", "\xA3"}}};
    case 1250:
      return {{"\xE9", "\xC8", "\xF5", "\xA3", "\x9E", "\x81", "\xA1"},
              {{"\xE8", "\xC8"}, {"\xB3", "\xA3"}, {"\x9E", "\x8E"}, {"\xF5", "\xD5"}},
              {{"\xDF", "SS"}, {"\xA3", "L"}}};
    case 1251:
      return {{"\xC6", "\xE6", "\xA8", "\x80", "\x88", "\xFF"},
              {{"\xE6", "\xC6"}, {"\xB8", "\xA8"}, {"\x90", "\x80"}, {"\xFF", "\xDF"}},
              {{"\xC0", "A"}, {"\xB3", "i"}}};
    case 1253:
      return {{"\xE1", "\xC1", "\xF2", "\xC0", "\xAA", "\xB5"},
              {{"\xE1", "\xC1"}, {"\xF3", "\xD3"}, {"\xF9", "\xD9"}},
              {{"\xF2", "\xF3"}, {"\xF2", "\xD3"}, {"\xB5", "\xEC"}}};
    case 1254:
      return {{"\xFD", "\xDD", "\xFE", "\xF0", "\xE9"}, {{"\xFE", "\xDE"}, {"\xF0", "\xD0"}, {"\xE9", "\xC9"}},
              {{"\xFD", "I"}, {"\xDD", "i"}, {"\xFD", "\xDD"}}};
    case 1255:
      return {{"\xE0", "\xE1", "\xF9", "\xC0", "\xA4", "\xD9"}, {{"\xE0" "a", "\xE0" "A"}},
              {{"\xE0", "\xE1"}, {"\xE0\xC0", "\xE0"}}};
    case 1256:
      return {{"\xC7", "\xC8", "\x81", "\xE9", "\x9C"}, {{"\x9C", "\x8C"}, {"\xC7" "a", "\xC7" "A"}},
              {{"\xE9", "e"}, {"\xC7", "\xC2"}}};
    case 1257:
      return {{"\xE0", "\xC0", "\xFE", "\xF8", "\xA1", "\xDF"}, {{"\xE0", "\xC0"}, {"\xFE", "\xDE"}, {"\xF8", "\xD8"}},
              {{"\xDF", "SS"}, {"\xC0", "A"}}};
    case 1258:
      return {{"\xC3", "\xE3", "\xF0", "\xF5", "\xFD", "\xEC", "\xCC"},
              {{"\xE3", "\xC3"}, {"\xF0", "\xD0"}, {"\xFD", "\xDD"}},
              {{"a\xEC", "\xE1"}, {"\xF0", "d"}}};
    case 65001:
      return {{"\xC3\xA9", "\xC3\x89", "\xE3\x82\xBD", "\xF0\x9F\x98\x80", "\xC3\x9F", "\xE4\xB8\x80"},
              {{"\xC3\xA9", "\xC3\x89"}, {"\xC3\xBF", "\xC5\xB8"}, {"\xEF\xBD\x81", "\xEF\xBC\xA1"},
               {"\xCE\xB1", "\xCE\x91"}},
              {{"\xC3\x9F", "SS"}, {"\xC2\xB5", "\xCE\xBC"}, {"\xE2\x84\xAA", "k"}}};
    default:
      return {{"\xE9", "\xC9", "\xFF", "\xDF", "\xE0", "\x80", "\xB5", "\xA0", "\x81", "\x9A"},
              {{"\xE9", "\xC9"}, {"\xFF", "\x9F"}, {"\xE0", "\xC0"}, {"\x9A", "\x8A"}, {"\x9C", "\x8C"}},
              {{"\xDF", "SS"}, {"\xB5", "M"}, {"\xCD", "i"}}};
  }
}

constexpr std::int64_t kBaseTime = 1577836800;  // 2020-01-01 00:00:00 UTC
// Where a name holds a character of Generator::Foreign(), until the list is encoded.
constexpr char kForeignMark[] = "{~}";
constexpr std::size_t kMaxChars = customcheck::kPathChars - 1;

// The fields are kept as text, not as numbers or paths, so that a mutation can put anything at all
// into them.
struct FileRow {
  FileRow(std::string s, std::string t, std::string m) : source(std::move(s)), target(std::move(t)), mode(std::move(m)) {}
  std::string source;
  std::string target;
  std::string mode;
  int fields = 3;  // how many of the three are written
};

struct RegRow {
  RegRow(std::string k, std::string n, std::string t, std::string u, std::string v)
      : subKey(std::move(k)), name(std::move(n)), kind(std::move(t)), unused(std::move(u)), value(std::move(v)) {}
  std::string subKey;
  std::string name;
  // In the valid rows "0" goes with a decimal number and "1" with text.
  std::string kind;
  std::string unused;
  std::string value;
  // As in FileRow, only the first so many fields are written; 0 gives an empty line.
  int fields = 5;
};

// The list as rows, before it is written out.
struct Draft {
  std::vector<RegRow> reg;
  bool regTerminator = true;
  bool regSection = true;
  std::vector<FileRow> files;
  bool fileTerminator = false;
  bool fileSection = true;
  // These rows are written behind the terminator row, where a reader that stops at it does not get
  // to them.
  std::vector<std::string> regAfterTerminator;
  std::vector<std::string> fileAfterTerminator;
  std::vector<std::string> before;  // lines before the first section
  std::vector<std::string> after;   // lines after the last section
  std::string regHeader = "[CUSTOMREG]";
  std::string fileHeader = "[CUSTOMFILES]";
  bool filesFirst = false;
};

class Generator {
 public:
  Generator(std::uint64_t seed, std::size_t index, unsigned codePage)
      : random_(seed, index), alphabet_(AlphabetOf(codePage)), codePage_(codePage) {
    case_.seed = seed;
    case_.index = index;
    case_.codePage = codePage;
  }

  // The choices all come from one sequence, so adding, removing or moving a draw changes what
  // follows for the same seed and index. The case is moved out at the end, so a generator makes
  // one case only.
  Case Make() {
    MakeValidList();
    // One to three mutations; the same one may be drawn again, and later ones work on what the
    // earlier ones left.
    std::size_t count = 1 + random_.Below(3);
    for (std::size_t i = 0; i < count; ++i) Mutate();
    Write();
    return std::move(case_);
  }

 private:
  // Joins the names with a blank, for example "mode-bad sections", in the order in which they were
  // noted.
  void Note(const std::string& what) { case_.mutations += (case_.mutations.empty() ? "" : " ") + what; }
  std::string Letter() { return random_.Pick(alphabet_.letters); }
  // A whole number of hours, 0 to 999, after the base time.
  std::int64_t SourceTime() { return kBaseTime + static_cast<std::int64_t>(random_.Below(1000)) * 3600; }

  std::string NewName() {
    static const std::vector<std::string> kStems = {"filter", "help", "layout", "setup", "Data", "ppd", "icon", "x"};
    static const std::vector<std::string> kTypes = {".dll", ".chm", ".ini", ".dat", ".bin", ".DLL", ""};
    // The running number keeps the generated names apart even when stem and type are drawn twice,
    // as in filter1.dll and filter2.dll.
    std::string name = random_.Pick(kStems) + std::to_string(++names_) + random_.Pick(kTypes);
    // The name is still pure ASCII here, so the letter can go in at any place, the end included,
    // without splitting a character of two bytes.
    if (random_.Percent(15)) name.insert(random_.Below(name.size() + 1), Letter());
    return name;
  }

  // Returns the entry already there if the name matches byte for byte, with its old content and
  // time. The reference points into case_.package and is valid only until that vector grows.
  Entry& AddSource(const std::string& name) {
    for (Entry& there : case_.package) {
      if (there.path == name) return there;
    }
    Entry entry;
    entry.path = name;
    entry.content = "content of " + name + " " + std::to_string(random_.Below(100000));
    entry.writeTime = SourceTime();
    entry.readOnly = random_.Percent(8);
    case_.package.push_back(entry);
    return case_.package.back();
  }

  void MakeValidList() {
    std::size_t files = 1 + random_.Below(4);
    for (std::size_t i = 0; i < files; ++i) {
      std::string name = NewName();
      AddSource(name);
      // The plain row copies a file to its own name below the driver directory, with a mode from 0
      // to 3.
      draft_.files.push_back({name, "\\" + name, std::to_string(random_.Below(4))});
    }
    static const std::vector<std::string> kKeys = {"Options", "Settings\\Tray", "Ports", "Color\\Profiles"};
    static const std::vector<std::string> kNames = {"RetryCount", "Display Name", "Mask", "Path", "Flags"};
    std::size_t values = random_.Below(4);
    for (std::size_t i = 0; i < values; ++i) {
      bool number = random_.Percent(50);
      // The index at the end of the value name keeps the rows distinct when key and name are drawn
      // twice: Mask0 and Mask2.
      draft_.reg.push_back({random_.Pick(kKeys), random_.Pick(kNames) + std::to_string(i), number ? "0" : "1", "0",
                            number ? std::to_string(random_.Below(5000)) : "Front tray " + std::to_string(i)});
    }
    draft_.fileTerminator = random_.Percent(40);
    // listFile is the name under which the package stores the list. The ListName mutation changes
    // listName alone, so the two can differ.
    case_.listFile = "list.ini";
    case_.listName = "list.ini";
  }

  // An earlier mutation may have removed all rows, so one is put back before drawing. The
  // reference is valid only until draft_.files grows.
  FileRow& SomeFileRow() {
    if (draft_.files.empty()) draft_.files.push_back({"filter.dll", "\\filter.dll", "1"});
    return draft_.files[random_.Below(draft_.files.size())];
  }
  RegRow& SomeRegRow() {
    if (draft_.reg.empty()) draft_.reg.push_back({"Options", "Value", "1", "0", "text"});
    return draft_.reg[random_.Below(draft_.reg.size())];
  }
  // The source a file row names, if the package has it.
  Entry* SourceOf(const FileRow& row) {
    // Compares the exact bytes, so a row whose source was respelled by a mutation finds nothing
    // and the caller gets null.
    for (Entry& entry : case_.package) {
      if (entry.path == row.source) return &entry;
    }
    return nullptr;
  }
  // A name the disk can hold as Windows would: no separator, no character Win32 refuses, no trailing dot or
  // blank, no device.
  // A name as Windows compares it, in the case's code page (whatever this process's is).
  std::u32string Folded(const std::string& name) const {
    // Decoding has to come before folding. In code page 932 the second byte of 83 41 is the code
    // of 'A', and folding bytes would turn it into a different character.
    std::u32string folded = platform::codepage::Decode(name, codePage_);
    for (char32_t& c : folded) c = platform::FoldCase(c);
    return folded;
  }

  // Works on bytes, not characters: a name with 83 5C counts as not plain, because its second byte
  // equals a backslash. Callers then skip the name or use another one.
  static bool IsPlainName(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    for (unsigned char c : name) {
      if (c < 0x20 || std::strchr("\\/:<>\"|?*", c) != nullptr) return false;
    }
    // A device is recognized by the text before the first '.', in lower case and without trailing
    // blanks: "NUL .dll" becomes "nul". Of the numbered ports only the digits 1 to 9 count, so
    // com0 and com10 pass.
    std::string lower = name.substr(0, name.find('.'));
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    for (const char* device : {"nul", "con", "prn", "aux", "conin$", "conout$"}) {
      if (lower == device) return false;
    }
    return !(lower.size() == 4 && (lower.rfind("com", 0) == 0 || lower.rfind("lpt", 0) == 0) && lower[3] >= '1' &&
             lower[3] <= '9');
  }

  // An entry at a target's place in the driver directory, before the run (one for each name, whatever its
  // case).
  Entry& ExistingDestination(const FileRow& row, const std::string& wanted) {
    // A name the machine can hold: its path within 259 characters, as Windows' narrow calls take it.
    std::string name = kDriverDirectoryChars + 1 + wanted.size() <= kMaxChars ? wanted : "x.dll";
    // Compared without case, because the driver directory can hold only one of two names that
    // differ in case. A second call for the same name changes the entry already made.
    for (Entry& there : case_.driver) {
      if (Folded(there.path) == Folded(name)) return there;
    }
    Entry entry;
    entry.path = name;
    entry.content = "installed before";
    Entry* source = SourceOf(row);
    // A row whose source is not in the package still needs a time to compare with, so the base
    // time stands in.
    std::int64_t sourceTime = source != nullptr ? source->writeTime : kBaseTime;
    // One third each: the installed file is 1 to 100 hours older than the source, the same span
    // newer, or exactly as old.
    switch (random_.Below(3)) {
      case 0: entry.writeTime = sourceTime - 3600 * static_cast<std::int64_t>(1 + random_.Below(100)); break;
      case 1: entry.writeTime = sourceTime + 3600 * static_cast<std::int64_t>(1 + random_.Below(100)); break;
      default: entry.writeTime = sourceTime; break;
    }
    case_.driver.push_back(entry);
    return case_.driver.back();
  }

  void Mutate() {
    // Each mutation one way a list goes wrong; the draws are uneven, so that the plain ones stay common.
    static const std::vector<void (Generator::*)()> kMutations = {
        &Generator::TargetDots,      &Generator::TargetRefused,    &Generator::TargetDevice,
        &Generator::TargetPath,      &Generator::DestinationThere, &Generator::DestinationThere,
        &Generator::DestinationCase, &Generator::NameBeyondAscii,  &Generator::SourceMissing,
        &Generator::SourceOdd,       &Generator::ModeBad,          &Generator::FieldsMissing,
        &Generator::Terminators,     &Generator::SubKeyPath,       &Generator::ValueNameCase,
        &Generator::KindAndNumber,   &Generator::Lengths,          &Generator::TableSize,
        &Generator::Sections,        &Generator::ListName,         &Generator::LineNoise,
        &Generator::LineNoise,       &Generator::Encoding,         &Generator::DestinationThere,
        &Generator::NameOutsideCodePage,
    };
    (this->*random_.Pick(kMutations))();
  }

  void TargetDots() {
    // These tails mix dots with a blank or a Ctrl-Z, so both the removal of trailing characters
    // and the place where it stops are exercised.
    static const std::vector<std::string> kTails = {".", "..", ". .", ".\x1A"};
    FileRow& row = SomeFileRow();
    if (random_.Percent(50)) {
      row.target += random_.Pick(kTails);
      Note("target-trailing-dots");
    } else {
      // Only the row gets the dot; the file in the package keeps its name, so the source is found
      // only if the trailing dot is dropped.
      row.source += ".";
      Note("source-trailing-dot");
    }
  }

  void TargetRefused() {
    // ':' and 7F are in the list too, although the path reader does not treat them as refused in a
    // name; they check that the line is drawn in the right place.
    static const std::vector<std::string> kRefused = {"|", "<", ">", "\"", "*", "?", "\x01", "\x1B", ":", "\x7F"};
    FileRow& row = SomeFileRow();
    std::string& name = random_.Percent(75) ? row.target : row.source;
    // The position is 1 at the least, so a target keeps its leading backslash. The name must hold
    // at least one character, or the position would lie beyond its end.
    name.insert(1 + random_.Below(name.size()), random_.Pick(kRefused));
    Note("name-refused-character");
  }

  void TargetDevice() {
    // No serial port: Wine would write a copy to the one its prefix points com1 (and AUX) at.
    static const std::vector<std::string> kDevices = {"nul", "nul.dll", "NUL.txt", "nul .dll", "nul:", "con",
                                                      "CONOUT$", "conin$.dll", "prn", "lpt1.dll", "com9", "clock$",
                                                      "com0", "xnul", "nulx.dll", "lpt0"};
    FileRow& row = SomeFileRow();
    // Real device names are mixed with near misses such as com0, xnul and nulx.dll, which are
    // ordinary file names. The source stays as it was.
    row.target = "\\" + random_.Pick(kDevices);
    Note("target-device");
  }

  void TargetPath() {
    FileRow& row = SomeFileRow();
    std::size_t start = row.target.find_first_not_of("\\");
    // A target made of backslashes alone has no name left to reuse, so x.dll takes its place.
    std::string name = start == std::string::npos ? "x.dll" : row.target.substr(start);
    static const std::vector<std::string> kForms = {"\\\\%", "/%", "\\sub\\%", "\\3\\%", "\\..\\%", "%",
                                                     "\\%\\", "\\", "\\.", "\\...", "\\3\\..\\%", "\\.\\%",
                                                     "\\%/", "\\nodir\\..\\%", "\\color\\%"};
    std::string form = random_.Pick(kForms);
    std::size_t at = form.find('%');
    // The '%' marks where the old name goes: \3\..\% turns \filter1.dll into \3\..\filter1.dll.
    // Forms without it, such as "\\...", replace the whole target.
    row.target = at == std::string::npos ? form : form.substr(0, at) + name + form.substr(at + 1);
    // Half of these cases have the directory in place and half do not, so both outcomes of a copy
    // into it occur.
    if (form == "\\sub\\%" && random_.Percent(50)) {
      Entry directory;
      directory.path = "sub";
      directory.directory = true;
      case_.driver.push_back(directory);
    }
    Note("target-path");
  }

  void DestinationThere() {
    FileRow& row = SomeFileRow();
    // Gives up without a note if the target is no longer a backslash and a plain name, so a case
    // can list fewer notes than it had mutations.
    if (row.target.size() < 2 || row.target[0] != '\\' || !IsPlainName(row.target.substr(1))) return;
    Entry& entry = ExistingDestination(row, row.target.substr(1));
    // Read-only, in use and directory have one chance in five each; the remaining two draws leave
    // an ordinary installed file.
    switch (random_.Below(5)) {
      case 0: entry.readOnly = true; Note("destination-read-only"); break;
      case 1: entry.inUse = true; Note("destination-in-use"); break;
      case 2: entry.directory = true; entry.content.clear(); Note("destination-directory"); break;
      default: Note("destination-exists"); break;
    }
  }

  void DestinationCase() {
    FileRow& row = SomeFileRow();
    std::string name = row.target.size() > 1 ? row.target.substr(1) : "x.dll";
    if (!IsPlainName(name)) name = "x.dll";
    std::string other = name;
    if (random_.Percent(50)) {
      for (char& c : other) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    } else {
      // Puts one spelling in front of the target and the other in front of the installed name,
      // such as E9 and C9. Three in ten draws use a pair that must not match, which catches a
      // comparison that folds too much.
      const auto& pair = random_.Pick(random_.Percent(70) ? alphabet_.sameLetter : alphabet_.otherLetter);
      name = pair.first + name;
      other = pair.second + other;
      row.target = "\\" + name;
    }
    ExistingDestination(row, other);
    Note("destination-other-case");
  }

  void NameBeyondAscii() {
    std::string name = Letter() + NewName() + Letter();
    AddSource(name);
    std::string source = name;
    if (random_.Percent(40) && !alphabet_.sameLetter.empty()) {
      const auto& pair = random_.Pick(alphabet_.sameLetter);
      AddSource(pair.first + "x.dat");
      // The package holds the first spelling and the row asks for the second, so this source is
      // found only by a comparison that ignores case beyond ASCII.
      draft_.files.push_back({pair.second + "x.dat", "\\" + pair.first + "x.dat", "1"});
    }
    draft_.files.push_back({source, "\\" + name, std::to_string(random_.Below(4))});
    Note("name-beyond-ascii");
  }

  void SourceMissing() {
    // Any position is possible, the end included, so the failure can come before, between or after
    // rows that work.
    draft_.files.insert(draft_.files.begin() + static_cast<long>(random_.Below(draft_.files.size() + 1)),
                        {"missing" + std::to_string(++names_) + ".dll", "\\missing.dll", "1"});
    Note("source-missing");
  }

  // A directory of the package, made once.
  void AddPackageDirectory(const std::string& name) {
    for (const Entry& entry : case_.package) {
      if (entry.path == name) return;
    }
    Entry directory;
    directory.path = name;
    directory.directory = true;
    case_.package.push_back(directory);
  }

  void SourceOdd() {
    FileRow& row = SomeFileRow();
    switch (random_.Below(4)) {
      case 0:
        AddPackageDirectory("folder");
        row.source = "folder";
        Note("source-directory");
        break;
      case 1:
        // Either every name matches or those that start with the source's first character, as in
        // "f*".
        row.source = random_.Percent(50) ? "*" : row.source.substr(0, 1) + "*";
        Note("source-wildcard");
        break;
      case 2: {
        std::string upper = row.source;
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // The package entry keeps its spelling; only the row is put in capitals.
        row.source = upper;
        Note("source-other-case");
        break;
      }
      default: {
        AddPackageDirectory("Sub");
        AddSource("Sub\\inner.dll");
        // The entry is stored as Sub\inner.dll, and the row reaches it either in another case or
        // with a forward slash.
        draft_.files.push_back({random_.Percent(50) ? "sub\\inner.dll" : "Sub/inner.dll", "\\inner.dll", "0"});
        Note("source-below-a-directory");
        break;
      }
    }
  }

  void ModeBad() {
    // Besides values outside 0 to 3 there are spellings that a lenient number parser would accept,
    // such as "01" and "+1". "3 extra" and "2,more" put a further field behind the mode, since
    // blanks and commas separate fields.
    static const std::vector<std::string> kModes = {"4", "01", "x", "9", "-1", "3 extra", "2,more", "+1", " "};
    SomeFileRow().mode = random_.Pick(kModes);
    Note("mode-bad");
  }

  void FieldsMissing() {
    if (random_.Percent(50)) {
      // Writes 0 to 2 of the three fields here, and 0 to 4 of the five in a registry row, so at
      // least one is missing.
      SomeFileRow().fields = static_cast<int>(random_.Below(3));
    } else {
      RegRow& row = SomeRegRow();
      row.fields = static_cast<int>(random_.Below(5));
    }
    Note("fields-missing");
  }

  void Terminators() {
    switch (random_.Below(5)) {
      case 0: draft_.regTerminator = false; break;
      case 1: draft_.fileTerminator = !draft_.fileTerminator; break;
      case 2: draft_.regAfterTerminator.push_back("Never,read,1,0,after"); break;
      // The terminator is switched on as well, so that the row with the mode 9 really stands
      // behind it.
      case 3: draft_.fileAfterTerminator.push_back("after.dll \\after.dll 9"); draft_.fileTerminator = true; break;
      // The row begins with "0" like a terminator but names a value, so a reader that checks the
      // first field alone would stop too early. The real terminator is left out.
      default: draft_.reg.push_back({"0", "Last", "0", "0", "7"}); draft_.regTerminator = false; break;
    }
    Note("terminators");
  }

  void SubKeyPath() {
    // Not static, unlike the other lists, because one form contains a freshly drawn letter.
    std::vector<std::string> forms = {"\\Lead", "A\\\\B", "Trail\\", "\\", ".", "..", "a/b", " Spaced ", "\\\\x",
                                      "Options\\\\\\Deep", "Caf" + Letter(), "0"};
    SomeRegRow().subKey = random_.Pick(forms);
    Note("reg-sub-key");
  }

  void ValueNameCase() {
    // Copies, not references: the rows are pushed back below, which may move the vector's
    // elements, and the original row has to stay unchanged.
    RegRow first = SomeRegRow();
    RegRow second = first;
    const auto& pair = random_.Pick(random_.Percent(70) ? alphabet_.sameLetter : alphabet_.otherLetter);
    first.name = "N" + pair.first;
    second.name = "N" + pair.second;
    // The second value differs from the first but suits the same kind, so the result shows which
    // of the two writes came last.
    second.value = first.kind == "0" ? "42" : "second";
    if (random_.Percent(40)) {
      // The value is there already, named in the other case.
      case_.registry.push_back({first.subKey, second.name, 1, "before"});
      draft_.reg.push_back(first);
    } else {
      draft_.reg.push_back(first);
      draft_.reg.push_back(second);
    }
    Note("reg-value-name-case");
  }

  void KindAndNumber() {
    static const std::vector<std::string> kKinds = {"0", "1", "00", " 0", "x", "0 "};
    // 2147483648 and -2147483649 lie just outside the range of a signed 32-bit number. "Hello,
    // world" contains the field separator. Kind and value are drawn independently, so a numeric
    // kind can meet "abc".
    static const std::vector<std::string> kNumbers = {"30", "+5", "-1", "12abc", "0x10", "2147483648", "-2147483649",
                                                      " 7", "abc", "99999999999", "Hello, world", "", "0"};
    RegRow& row = SomeRegRow();
    row.kind = random_.Pick(kKinds);
    row.value = random_.Pick(kNumbers);
    Note("reg-kind-and-value");
  }

  void Lengths() {
    // One character within or beyond a limit: a field, a source path, a destination path, a key path, a row.
    int beyond = random_.Percent(50) ? 1 : 0;
    switch (random_.Below(5)) {
      case 0: SomeRegRow().value = std::string(kMaxChars + beyond, 'v'); Note("length-field"); break;
      case 1: {
        // Directory, separator, the run of 's' and the four characters of ".dat" add up to
        // kMaxChars exactly, or to one more with beyond.
        std::string name = std::string(kMaxChars - kPackageDirectoryChars - 1 + beyond - 4, 's') + ".dat";
        AddSource(name);
        draft_.files.push_back({name, "\\long.dat", "1"});
        Note("length-source-path");
        break;
      }
      case 2:
        // The - 1 stands for the backslash that starts the target and separates it from the
        // directory.
        SomeFileRow().target = "\\" + std::string(kMaxChars - kDriverDirectoryChars - 1 + beyond - 4, 't') + ".dat";
        Note("length-destination-path");
        break;
      case 3:
        // sizeof counts the literal's NUL, so 1 is taken off to get its length. Key path and sub
        // key together then reach kMaxChars, or one more.
        SomeRegRow().subKey = std::string(kMaxChars - (sizeof customcheck::DriverKeyPath - 1) + beyond, 'k');
        Note("length-key-path");
        break;
      default: {
        FileRow& row = SomeFileRow();
        // The row's length: padding of blanks between the fields, to the CUSTOMFILES line limit.
        std::size_t length = row.source.size() + row.target.size() + row.mode.size() + 2;
        std::size_t wanted = customcheck::kFileLineChars - 1 + static_cast<std::size_t>(beyond);
        // The 2 in the length counts two delimiters of one character each. The blanks go in front
        // of the target, where they widen the gap between fields and leave the names alone. A row
        // that is already long enough is not touched.
        if (length < wanted) row.target.insert(0, std::string(wanted - length, ' '));
        Note("length-row");
        break;
      }
    }
  }

  void TableSize() {
    // Two below the table's size, one below, exactly full, or one too many.
    std::size_t rows = customcheck::kTableEntries - 2 + random_.Below(4);
    if (random_.Percent(50)) {
      draft_.files.clear();
      for (std::size_t i = 0; i < rows; ++i) {
        std::string name = "t" + std::to_string(i) + ".bin";
        // Each row gets a real file, so that the number of rows is what is tested and not a
        // missing source.
        AddSource(name).content = "t";
        draft_.files.push_back({name, "\\" + name, "1"});
      }
    } else {
      draft_.reg.clear();
      for (std::size_t i = 0; i < rows; ++i) draft_.reg.push_back({"Table", "V" + std::to_string(i), "0", "0", "1"});
    }
    Note("table-size");
  }

  void Sections() {
    switch (random_.Below(7)) {
      case 0: draft_.fileHeader = "[customfiles]"; draft_.regHeader = "[ CustomReg ]"; break;
      // A second section with the same name, whose row should show whether it is read or passed
      // over.
      case 1: draft_.after = {"[CUSTOMFILES]", "ignored.dll \\ignored.dll 1"}; break;
      case 2: draft_.before = {"[Other]", "key=value"}; break;
      case 3: draft_.regSection = false; break;
      case 4: draft_.fileSection = false; break;
      // Leaves the header with neither rows nor terminator, unlike the case above, where the
      // header is missing as well.
      case 5: draft_.files.clear(); draft_.fileTerminator = false; break;
      default: draft_.filesFirst = true; draft_.fileHeader = "\x1A[CUSTOMFILES] trailing text"; break;
    }
    Note("sections");
  }

  void ListName() {
    static const std::vector<std::string> kSpellings = {"list.ini ", "LIST.INI", "list.ini.", "list.ini. .",
                                                        " list.ini", "list.in?", "list.ini\\", "missing.ini"};
    // The file in the package is still list.ini, so these spellings test how a name is resolved;
    // missing.ini finds no file.
    case_.listName = random_.Pick(kSpellings);
    Note("list-name");
  }

  // Only sets a flag, since the lines do not exist yet. Drawn twice, it still adds noise once.
  void LineNoise() { lineNoise_ = true; }
  // 1 is UTF-8, 2 is UTF-16LE and 3 is UTF-16BE; a later draw replaces an earlier one.
  void Encoding() { encoding_ = 1 + random_.Below(3); }

  // A list saved in Unicode whose names hold a character the case's code page cannot write: the reader gets
  // its best fit or '?'. The name is written with a mark that the encoding replaces by the character.
  void NameOutsideCodePage() {
    if (encoding_ == 0) encoding_ = 1 + random_.Below(3);
    FileRow& row = SomeFileRow();
    std::string& name = random_.Percent(60) ? row.target : row.source;
    name.insert(name.size() > 1 ? 1 + random_.Below(name.size() - 1) : name.size(), kForeignMark);
    Note("name-outside-code-page");
  }

  // Line-level mutations of the written lines: blanks, comments, blank lines, '=', NULs, Ctrl-Z, high bytes.
  void AddLineNoise(std::vector<std::string>* lines) {
    std::size_t count = 1 + random_.Below(3);
    for (std::size_t n = 0; n < count && !lines->empty(); ++n) {
      // The reference below is not used after an insert, because inserting may move the strings.
      std::size_t at = random_.Below(lines->size());
      std::string& line = (*lines)[at];
      switch (random_.Below(9)) {
        case 0: line = std::string(random_.Below(3), ' ') + "\t" + line + "  "; Note("line-blanks"); break;
        case 1: lines->insert(lines->begin() + static_cast<long>(at), "; comment " + Letter()); Note("line-comment"); break;
        case 2: lines->insert(lines->begin() + static_cast<long>(at), random_.Percent(50) ? "" : " \t "); Note("line-blank"); break;
        case 3: {
          static const std::vector<std::string> kEquals = {"=x", "= y", "=", "a=b", "k = v = w"};
          lines->insert(lines->begin() + static_cast<long>(at), random_.Pick(kEquals));
          Note("line-equals");
          break;
        }
        case 4: {
          std::size_t where = line.empty() ? 0 : random_.Below(line.size() + 1);
          // The form with a count is needed, since a "\0" literal would be taken as an empty
          // string.
          line.insert(where, 1, '\0');
          Note("line-nul");
          break;
        }
        case 5: line = random_.Percent(50) ? "\x1A" + line : line + "\x1A"; Note("line-ctrl-z"); break;
        // Any byte from 80 to FF. In a double-byte code page it can pair with the byte after it
        // and so change where the following characters begin.
        case 6: line.insert(line.empty() ? 0 : random_.Below(line.size()), 1, static_cast<char>(0x80 + random_.Below(0x80)));
                Note("line-high-byte"); break;
        case 7: {
          std::size_t equals = line.find(' ');
          // Only the first blank becomes '=', so the row looks like a key and its value. A line
          // without blanks stays as it is but is still noted.
          if (equals != std::string::npos) line[equals] = '=';
          Note("line-equals-in-row");
          break;
        }
        default: line = "#" + line; Note("line-hash"); break;
      }
    }
  }

  std::string FileRowText(const FileRow& row) {
    static const std::vector<std::string> kDelimiters = {" ", ",", "\t", " , ", "  "};
    std::string text;
    const std::string* fields[] = {&row.source, &row.target, &row.mode};
    for (int i = 0; i < row.fields; ++i) {
      // The list contains the single blank too, so about 84 of 100 gaps are one blank.
      if (i > 0) text += random_.Percent(80) ? " " : random_.Pick(kDelimiters);
      text += *fields[i];
    }
    return text;
  }

  std::string RegRowText(const RegRow& row) {
    const std::string* fields[] = {&row.subKey, &row.name, &row.kind, &row.unused, &row.value};
    std::string text;
    // Nothing is quoted, so a comma inside a value is written as it is and looks like one more
    // separator.
    for (int i = 0; i < row.fields; ++i) text += (i > 0 ? "," : "") + *fields[i];
    return text;
  }

  // The order matters: the rows become lines, noise changes the lines, line ends join them, and
  // the encoding comes last so that it covers the line ends as well.
  void Write() {
    std::vector<std::string> lines = draft_.before;
    auto reg = [&] {
      if (!draft_.regSection) return;
      lines.push_back(draft_.regHeader);
      for (const RegRow& row : draft_.reg) lines.push_back(RegRowText(row));
      if (draft_.regTerminator) lines.push_back("0,0,0,0,0");
      for (const std::string& line : draft_.regAfterTerminator) lines.push_back(line);
      // An empty line follows the registry section only, so the two sections are set apart when it
      // comes first.
      lines.push_back("");
    };
    auto files = [&] {
      if (!draft_.fileSection) return;
      lines.push_back(draft_.fileHeader);
      for (const FileRow& row : draft_.files) lines.push_back(FileRowText(row));
      if (draft_.fileTerminator) lines.push_back("0 0 0");
      for (const std::string& line : draft_.fileAfterTerminator) lines.push_back(line);
    };
    if (draft_.filesFirst) {
      files();
      reg();
    } else {
      reg();
      files();
    }
    for (const std::string& line : draft_.after) lines.push_back(line);
    if (lineNoise_) AddLineNoise(&lines);

    static const std::vector<std::string> kEnds = {"\r\n", "\n", "\r"};
    // The second draw can give CR LF again, so it ends the lines in roughly 73 of 100 cases.
    std::string end = random_.Percent(60) ? "\r\n" : random_.Pick(kEnds);
    bool mixed = random_.Percent(10);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      // The last line goes without an end in about 15 of 100 lists, which tests a reader that
      // relies on finding one.
      if (i + 1 < lines.size() || random_.Percent(85)) text += mixed ? random_.Pick(kEnds) : end;
    }
    if (mixed) Note("line-ends-mixed");
    if (encoding_ != 0) text = Encoded(text);
    case_.list = text;
  }

  // A character the code page cannot write: one from a script it lacks, or, for UTF-8, which writes every one,
  // a lone surrogate.
  char32_t Foreign() const {
    switch (codePage_) {
      case 874: return 0x30BD;                        // KATAKANA SO
      case 65001: return 0xD800;
      case 932: case 936: case 949: case 950: return 0x0E01;  // THAI KO KAI
      default: return 0x30BD;
    }
  }

  // The text in a Unicode encoding with its byte-order mark: UTF-8, UTF-16LE or UTF-16BE.
  std::string Encoded(const std::string& text) {
    std::u32string characters = platform::codepage::Decode(text, codePage_);
    const std::u32string mark = platform::codepage::Decode(kForeignMark, codePage_);
    for (std::size_t at = characters.find(mark); at != std::u32string::npos; at = characters.find(mark, at + 1)) {
      characters.replace(at, mark.size(), 1, Foreign());
    }
    if (encoding_ == 1) {
      Note("bom-utf8");
      return "\xEF\xBB\xBF" + platform::codepage::ToUtf8(characters);
    }
    bool big = encoding_ == 3;
    Note(big ? "bom-utf16be" : "bom-utf16le");
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](unsigned u) {
      char high = static_cast<char>(u >> 8);
      char low = static_cast<char>(u & 0xFF);
      out += big ? std::string{high, low} : std::string{low, high};
    };
    for (char32_t c : characters) {
      if (c < 0x10000) {
        unit(c);
      } else {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    return out;
  }

  Random random_;
  Alphabet alphabet_;
  unsigned codePage_;
  Case case_;
  Draft draft_;
  // Counts the names handed out by NewName and SourceMissing together, so the two never use the
  // same number.
  std::size_t names_ = 0;
  bool lineNoise_ = false;
  std::size_t encoding_ = 0;
};

}  // namespace

// Adds the list as a package file only after all mutations, so none of them can alter or remove
// that entry. The same seed, index and code page lead to the same sequence of random numbers.
Case MakeCase(std::uint64_t seed, std::size_t index, unsigned codePage) {
  Generator generator(seed, index, codePage);
  Case made = generator.Make();
  // The package holds the list file under its own name.
  Entry list;
  list.path = made.listFile;
  list.content = made.list;
  // A fixed time and not a drawn one, so the list file's age does not vary between cases.
  list.writeTime = kBaseTime;
  made.package.push_back(list);
  return made;
}

}  // namespace differential
