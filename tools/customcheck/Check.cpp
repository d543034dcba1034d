// The list checker: the list file found as the export finds it, each section loaded and walked as its reader
// does, every row reported at its line and column, and the headers that the reader passes over.
#include "Check.h"

#include <algorithm>

#include "AsciiCase.h"
#include "CheckRows.h"
#include "CodePage.h"
#include "Rules.h"
#include "Spelling.h"
#include "Escape.h"
#include "FileInstall.h"
#include "Machine.h"
#include "ProfileText.h"

namespace customcheck::tool {

namespace {

constexpr std::size_t kMaxChars = kPathChars - 1;

// A section header repeated: the reader takes the first section of a name and ignores the others.
void CheckRepeatedHeaders(const std::vector<platform::profile::Header>& headers, Findings* findings) {
  for (const char* section : {kRegSection, kFileSection}) {
    std::size_t first = 0;
    for (const platform::profile::Header& header : headers) {
      if (!platform::EqualIgnoringCase(header.name, section)) continue;
      if (first == 0) {
        first = header.line;
        continue;
      }
      findings->Add(rule::kHeaderRepeated, header.line, header.column,
                    std::string("[") + section + "] is repeated: only the section at line " + Number(first) +
                        " is read, this one is ignored");
    }
  }
}

// The section a name was probably meant to be: within two edits of it, or a longer name that starts with it.
const char* MeantSection(std::string_view name) {
  for (const char* section : {kRegSection, kFileSection}) {
    std::string_view wanted(section);
    bool prefixed = name.size() > wanted.size() && platform::EqualIgnoringCase(name.substr(0, wanted.size()), wanted);
    if (EditDistance(name, wanted, true) <= 2 || prefixed) return section;
  }
  return nullptr;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A header the reader does not take for the section it was probably meant to be.
struct NearMiss {
  std::string text;  // the line as written, trimmed
  std::size_t line;
  std::size_t column;
  const char* section;
};

std::vector<NearMiss> FindNearMisses(const platform::profile::Text& text,
                                     const std::vector<platform::profile::Header>& headers) {
  std::vector<NearMiss> misses;
  std::vector<std::string> lines = platform::profile::SplitLines(text, platform::codepage::Ansi());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view raw = lines[n];
    std::string_view line = TrimBlanks(raw);
    std::size_t column = static_cast<std::size_t>(line.data() - raw.data()) + 1;
    const platform::profile::Header* header = nullptr;
    for (const platform::profile::Header& h : headers) {
      if (h.line == n + 1) header = &h;
    }
    std::string_view name;
    if (header != nullptr) {
      name = header->name;
      if (platform::EqualIgnoringCase(name, kRegSection) || platform::EqualIgnoringCase(name, kFileSection)) continue;
    } else if (!line.empty() && line.front() == '[' && line.find(']') == std::string_view::npos) {
      name = TrimBlanks(line.substr(1));  // a header that lacks its ']'
    } else if (!line.empty() && line.back() == ']' && line.find('[') == std::string_view::npos) {
      name = TrimBlanks(line.substr(0, line.size() - 1));  // one that lacks its '['
    } else {
      continue;
    }
    if (const char* section = MeantSection(name)) misses.push_back({std::string(line), n + 1, column, section});
  }
  return misses;
}

// Headers that the reader passes over: repeated ones, and ones close to a section's name, which leave their rows
// unread. A [CUSTOMFILES] section that is missing is an error, at the header that was probably meant to be it.
void CheckHeaders(const platform::profile::Text& text, Findings* findings) {
  std::vector<platform::profile::Header> headers = platform::profile::SectionNames(text, platform::codepage::Ansi());
  CheckRepeatedHeaders(headers, findings);
  bool filesFound = std::any_of(headers.begin(), headers.end(), [](const platform::profile::Header& h) {
    return platform::EqualIgnoringCase(h.name, kFileSection);
  });
  bool filesTold = false;
  for (const NearMiss& miss : FindNearMisses(text, headers)) {
    std::string meant = std::string("[") + miss.section + "]";
    if (miss.section == kFileSection && !filesFound && !filesTold) {
      findings->Add(rule::kFilesSectionMissing, miss.line, miss.column,
                    "no [CUSTOMFILES] section: " + Quote(miss.text) + " is not one; did you mean '" + meant + "'?");
      filesTold = true;
      continue;
    }
    findings->Add(rule::kHeaderNotASection, miss.line, miss.column,
                  Quote(miss.text) + " is not a section the installer reads, and its rows are ignored; did you "
                                     "mean '" + meant + "'?");
  }
  if (!filesFound && !filesTold) {
    findings->Add(rule::kFilesSectionMissing, 0, 0,
                  "no [CUSTOMFILES] section: the list needs one, with at least the terminator row '0 0 0'");
  }
}

// A list saved in Unicode (it has a byte-order mark) reaches the readers converted to the code page: each line
// that holds characters the code page cannot write, which become their best fit or '?', with the code pages
// that could hold the line.
void CheckConversion(const platform::profile::Text& text, Findings* findings) {
  namespace codepage = platform::codepage;
  if (!text.marked) return;
  const unsigned codePage = codepage::Ansi();
  std::size_t number = 1;
  std::size_t start = 0;
  const std::u32string& all = text.characters;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != U'\n' && all[i] != U'\r') continue;
    std::u32string_view line = std::u32string_view(all).substr(start, i - start);
    if (i < all.size() && all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
    start = i + 1;
    std::size_t lineNumber = number++;
    // The first run of characters the code page lacks.
    std::string ignored;
    auto lacks = [&](char32_t c) { return !codepage::EncodeExactly(std::u32string(1, c), codePage, &ignored); };
    std::size_t first = 0;
    while (first < line.size() && !lacks(line[first])) ++first;
    if (first == line.size()) continue;
    std::size_t end = first;
    while (end < line.size() && (lacks(line[end]) || line[end] >= 0x80)) ++end;
    std::u32string_view run = line.substr(first, end - first);
    std::string message = "the list is saved in Unicode, and code page " + Number(codePage) + " cannot write " +
                          "'" + ShownCharacters(run, 40) + "': the installer reads it as " +
                          Quote(codepage::Encode(run, codePage));
    std::string holder;
    for (unsigned other : codepage::MachineCodePages()) {
      if (other != codePage && other != codepage::kUtf8 && codepage::EncodeExactly(std::u32string(line), other, &ignored)) {
        holder = Number(other);
        break;
      }
    }
    if (holder.empty() && codePage != codepage::kUtf8) holder = Number(codepage::kUtf8);
    if (!holder.empty()) {
      message += platform::machine::kHasMachineRoot
                     ? "; if the installing systems use code page " + holder + ", check with --codepage " + holder
                     : "; code page " + holder + " holds it";
    }
    findings->Add(rule::kTextOutsideCodePage, lineNumber, 0, message);
  }
}

// Both sections: their findings, and whether the readers accept them.
bool CheckSections(const std::string& packageDir, const std::string& listPath, Findings* findings) {
  // The list file's bytes, for the lines and columns of what the reader hands over; only a regular file.
  std::string bytes;
  if (!platform::machine::ReadRegularFile(listPath, &bytes)) {
    findings->Add(rule::kListUnreadable, 0, 0, "cannot read the list file");
    return false;
  }
  platform::profile::Text text = platform::profile::DecodeText(bytes, platform::codepage::Ansi());
  CheckConversion(text, findings);
  CheckHeaders(text, findings);
  bool read = true;
  for (ListSection section : {ListSection::kReg, ListSection::kFiles}) {
    SectionRows rows;
    if (!rows.Load(listPath, section, text)) {
      findings->Add(rule::kSectionUnloadable, 0, 0,
                    std::string("the reader cannot load [") +
                        (section == ListSection::kReg ? kRegSection : kFileSection) + "]: " + rows.problem());
      read = false;
      continue;
    }
    bool accepted = section == ListSection::kReg ? CheckRegSection(rows, findings)
                                                 : CheckFileSection(rows, packageDir, findings);
    read = read && accepted;
  }
  return read;
}

}  // namespace

std::vector<std::size_t> EntryLines(const std::string& listPath, ListSection which) {
  std::string bytes;
  if (!platform::machine::ReadRegularFile(listPath, &bytes)) return {};
  platform::profile::Text text = platform::profile::DecodeText(bytes, platform::codepage::Ansi());
  SectionRows rows;
  if (!rows.Load(listPath, which, text)) return {};
  std::vector<CustomRegEntry> reg(kTableEntries, CustomRegEntry());
  std::vector<CustomFileEntry> files(kTableEntries, CustomFileEntry());
  SectionWalk walk(which, rows.data(), rows.count(), reg.data(), files.data());
  std::vector<std::size_t> lines;
  while (walk.Next()) {
    const SectionRow& row = walk.row();
    if (!row.read || row.index >= kTableEntries) continue;
    if (lines.size() <= row.index) lines.resize(row.index + 1, 0);
    lines[row.index] = rows.LineOf(row);
  }
  return lines;
}

std::size_t CheckReport::Count(Severity severity) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [severity](const Finding& f) { return f.severity == severity; }));
}

CheckReport CheckList(const std::string& packageDir, const std::string& listPath) {
  Findings findings;
  CheckReport report;
  if (listPath.size() > kMaxChars) {
    findings.Add(rule::kListPathTooLong, 0, 0,
                 "the list path is " + Number(listPath.size()) + " characters long; at most " + Number(kMaxChars) +
                     " fit and the export would refuse it");
  } else if (std::size_t absolute = platform::machine::FullPathLength(listPath); absolute > kMaxChars) {
    findings.Add(rule::kListPathTooLong, 0, 0,
                 "made absolute from the working directory, the list path is " + Number(absolute) +
                     " characters long; the reader reads no list whose path passes " + Number(kMaxChars) +
                     ", and an install from here could not read its sections (result 3)");
  }
  platform::FindData found;
  if (!FindEntry(listPath.c_str(), &found)) {
    findings.Add(rule::kListMissing, 0, 0, "cannot find the list file");
  } else if ((found.fileAttributes & platform::kFileAttributeDirectory) != 0) {
    findings.Add(rule::kListIsDirectory, 0, 0, "the list file is a directory, not a file");
  } else {
    report.read = CheckSections(packageDir, listPath, &findings);
  }
  report.findings = findings.Take();
  report.accepted = report.read && report.Count(Severity::kError) == 0;
  std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return report;
}

}  // namespace customcheck::tool
