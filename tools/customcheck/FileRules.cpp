// The checker's rules for [CUSTOMFILES]: what the reader refuses, the table's room, and what the copy stage
// would meet: sources missing from the package or named otherwise than the package names them, targets that
// land outside the driver directory, paths too long, two rows installing one file.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CaseFold.h"
#include "CheckRows.h"
#include "CodePage.h"
#include "Rules.h"
#include "Escape.h"
#include "FileInstall.h"
#include "WindowsNames.h"

namespace customcheck::tool {

namespace {

// The printer-driver directory of a usual installation; target names are joined straight onto it.
constexpr char kDriverDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86";
constexpr std::size_t kDriverDirectoryChars = sizeof kDriverDirectory - 1;
constexpr std::size_t kMaxChars = kPathChars - 1;
// One table entry stays reserved for the terminator row, so the rows that name files may fill all
// but one.
constexpr std::size_t kTableRows = kTableEntries - 1;
constexpr char kTerminatorRow[] = "0 0 0";

// The components of a relative path, empty ones included, at either separator, as the code page's characters
// place them (names::AnsiSeparators): a double-byte character's second byte is no separator.
std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t at : platform::names::AnsiSeparators(path, platform::codepage::Ansi())) {
    components.push_back(path.substr(start, at - start));
    start = at + 1;
  }
  components.push_back(path.substr(start));
  return components;
}

// The folders below the spool directory that every machine has: the spooler makes them (docs/platform-notes.md),
// by their path below spool, in lower case.
const char* const kSpoolFolders[] = {"", "drivers", "drivers\\color", "drivers\\w32x86", "drivers\\w32x86\\3",
                                     "drivers\\win40", "drivers\\win40\\0", "printers", "prtprocs",
                                     "prtprocs\\w32x86"};
// The spool directory's path in the usual driver directory, by its components.
const char* const kSpoolPath[] = {"c:", "windows", "system32", "spool"};

std::string LowerAscii(const std::u32string& text) {
  std::string out = platform::codepage::ToUtf8(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The folder a copy to directories would need when a fresh machine does not have it, named from the driver
// directory when it is below it, else from the spool directory ("" when every machine has it, or when it is
// outside the spool directory, which another rule tells of).
std::string FolderMissing(const std::vector<std::u32string>& directories) {
  const std::size_t spool = std::size(kSpoolPath);
  if (directories.size() < spool) return std::string();
  for (std::size_t i = 0; i < spool; ++i) {
    if (LowerAscii(directories[i]) != kSpoolPath[i]) return std::string();
  }
  std::string below;
  std::string shown;
  for (std::size_t i = spool; i < directories.size(); ++i) {
    below += (below.empty() ? "" : "\\") + LowerAscii(directories[i]);
    shown += (shown.empty() ? "" : "\\") + platform::codepage::Encode(directories[i], platform::codepage::Ansi());
  }
  for (const char* folder : kSpoolFolders) {
    if (below == folder) return std::string();
  }
  const std::string driverDirectory = "drivers\\w32x86\\";
  if (below.rfind(driverDirectory, 0) == 0) return "'" + Shown(shown.substr(driverDirectory.size())) + "' of the driver directory";
  return "'" + Shown(shown) + "' of the spool directory";
}

bool StartsWithSeparator(std::string_view path) {
  std::vector<std::size_t> separators = platform::names::AnsiSeparators(path, platform::codepage::Ansi());
  return !separators.empty() && separators.front() == 0;
}

// The source's name as the directory holds it, component by component: a search matches without regard to
// case on Windows (and on the POSIX machine, which does as Wine does), and reports the name it found.
std::string NameAsFound(const std::string& packageDir, std::string_view source, const platform::FindData& found) {
  std::vector<std::string_view> components = PathComponents(source);
  bool plain = std::none_of(components.begin(), components.end(),
                            [](std::string_view c) { return c.empty() || c == "." || c == ".."; });
  std::string name;
  std::string prefix = packageDir + "\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string component(components[i]);
    if (i + 1 == components.size()) {
      name += found.fileName;
      break;
    }
    if (plain) {
      platform::FindData directory;
      prefix += component;
      if (FindEntry(prefix.c_str(), &directory)) component = directory.fileName;
      prefix += "\\";
    }
    // The separator as the source gives it: the byte that ends the component in the source.
    name += component;
    name += source[static_cast<std::size_t>(components[i].data() + components[i].size() - source.data())];
  }
  return name;
}

void CheckSource(const SectionRows& rows, const SectionRow& row, const std::string& packageDir,
                 Findings* findings) {
  const FieldSpan& field = row.fields.spans[0];
  std::string source(FieldText(row, field));
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, field.offset);
  std::u32string characters = platform::codepage::Decode(source, platform::codepage::Ansi());
  if (characters.find_first_of(U"*?") != std::u32string::npos) {
    findings->Add(rule::kSourceWildcard, line, column,
                  "source " + Quote(source) + " holds a wildcard: a file name cannot, and the copy would fail");
    return;
  }
  std::string path = packageDir + "\\" + source;
  if (path.size() > kMaxChars) {
    findings->Add(rule::kSourcePathTooLong, line, column,
                  "source path is " + Number(path.size()) +
                      " characters long (package directory, '\\' and source name); at most " + Number(kMaxChars) +
                      " fit: the copy stage would fail");
    return;
  }
  platform::FindData found;
  if (!FindEntry(path.c_str(), &found)) {
    findings->Add(rule::kSourceMissing, line, column, "source " + Quote(source) + " is not in the package: the copy stage would fail");
    return;
  }
  if ((found.fileAttributes & platform::kFileAttributeDirectory) != 0) {
    findings->Add(rule::kSourceIsDirectory, line, column,
                  "source " + Quote(source) + " is a directory, not a file: the copy stage would fail");
    return;
  }
  std::string actual = NameAsFound(packageDir, source, found);
  if (actual == source) return;
  if (platform::SameName(actual, source)) {
    findings->Add(rule::kSourceCase, line, column,
                  "source " + Quote(source) + " matches " + Quote(actual) +
                      " only without regard to case: found on Windows, not on a case-sensitive system");
  } else {
    findings->Add(rule::kSourceNameDiffers, line, column,
                  "source " + Quote(source) + " is found as " + Quote(actual) + ": name it as the package does");
  }
}

void CheckTarget(const SectionRows& rows, const SectionRow& row, std::map<std::string, std::size_t>* targets,
                 Findings* findings) {
  const FieldSpan& field = row.fields.spans[1];
  std::string_view target = FieldText(row, field);
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, field.offset);
  if (!StartsWithSeparator(target)) {
    std::string lands = Shown(std::string(kDriverDirectory) + std::string(target), kDriverDirectoryChars + 40);
    findings->Add(rule::kTargetNoBackslash, line, column,
                  "target " + Quote(target) +
                      " does not start with '\\': the file lands beside the driver directory, as " + lands);
  }
  std::vector<std::string_view> components = PathComponents(target);
  if (std::find(components.begin(), components.end(), "..") != components.end()) {
    findings->Add(rule::kTargetLeavesDirectory, line, column, "target " + Quote(target) + " leaves the driver directory through '..'");
  }
  std::size_t destination = kDriverDirectoryChars + target.size();
  if (destination > kMaxChars) {
    findings->Add(rule::kDestinationTooLong, line, column,
                  "destination path is " + Number(destination) + " characters long below " + kDriverDirectory +
                      "; at most " + Number(kMaxChars) + " fit: the copy stage would fail");
  }
  // What Windows makes of the name: trailing dots and blanks dropped, refused characters, devices.
  namespace names = platform::names;
  names::WindowsPath read = names::ReadAnsiPath(target, platform::codepage::Ansi());
  const names::NameVerdict verdict = names::JudgeName(read);
  if (verdict == names::NameVerdict::kRefused) {
    findings->Add(rule::kTargetRefused, line, column,
                  "target " + Quote(target) +
                      " holds a character Windows refuses in a name (< > \" | ? * or a control character, "
                      "or a directory of dots only): the copy fails with 123");
  } else if (read.NoName()) {
    findings->Add(rule::kTargetNamesDirectory, line, column,
                  "target " + Quote(target) + " names no file, only a directory: the copy fails");
  } else if (read.device == names::Device::kNul) {
    findings->Add(rule::kTargetDevice, line, column,
                  "target " + Quote(target) + " is the device NUL: the copy succeeds and nothing is installed");
  } else if (read.device != names::Device::kNone) {
    findings->Add(rule::kTargetDevice, line, column,
                  "target " + Quote(target) + " is a device (" +
                      Shown(platform::codepage::Encode(read.deviceName, platform::codepage::Ansi())) +
                      "), not a file: the copy writes to it or fails");
  } else if (std::string folder = FolderMissing(
                 names::ReadAnsiPath(kDriverDirectory + std::string(target), platform::codepage::Ansi()).directories);
             !folder.empty()) {
    findings->Add(rule::kTargetFolderMissing, line, column,
                  "target " + Quote(target) + " goes into the folder " + folder +
                      ", which the spooler does not make: the copy fails with error 3 unless the installing "
                      "machine has it (a driver installed before may)");
  } else if (std::string_view last = PathComponents(target).back();
             !last.empty() && last.back() == '.' && last.find_first_not_of('.') != std::string_view::npos) {
    findings->Add(rule::kTargetTrailingDot, line, column,
                  "target " + Quote(target) + " ends in a dot or a blank: Windows drops them and installs " +
                      Quote(platform::codepage::Encode(read.last, platform::codepage::Ansi())));
  }
  // Windows names files without regard to case, takes either separator and drops trailing dots and blanks:
  // the folded name of what the target reads as.
  std::string key;
  for (const std::u32string& directory : read.directories) {
    key += platform::FoldedName(platform::codepage::Encode(directory, platform::codepage::Ansi())) + "\\";
  }
  key += platform::FoldedName(platform::codepage::Encode(read.last, platform::codepage::Ansi()));
  auto [first, inserted] = targets->emplace(key, line);
  if (!inserted) {
    findings->Add(rule::kTargetDuplicate, line, column,
                  "target " + Quote(target) + " is already the target of line " + Number(first->second) +
                      ": both rows install the same file");
  }
}

void CheckFileRow(const SectionRows& rows, const SectionRow& row, const std::string& packageDir,
                  std::map<std::string, std::size_t>* targets, Findings* findings) {
  CheckSource(rows, row, packageDir, findings);
  CheckTarget(rows, row, targets, findings);
  if (row.fields.count > kFileFields) {
    std::size_t extra = row.fields.spans[kFileFields].offset;
    findings->Add(rule::kTextAfterCopyMode, rows.LineOf(row), rows.ColumnOf(row, extra),
                  "text after the copy mode is ignored: " +
                      Quote(std::string_view(row.text, row.length).substr(extra)));
  }
}

}  // namespace

bool CheckFileSection(const SectionRows& rows, const std::string& packageDir, Findings* findings) {
  std::vector<CustomFileEntry> table(kTableEntries, CustomFileEntry());
  std::map<std::string, std::size_t> targets;
  WalkedRows walked = WalkRows(rows, nullptr, table.data(), findings, [&](const SectionRow& row) {
    if (!row.terminator) CheckFileRow(rows, row, packageDir, &targets, findings);
  });
  const std::vector<SectionRow>& read = walked.read;
  switch (walked.end) {
    case SectionEnd::kEmpty:
      // A missing section is told by the headers' check, which knows what stands in its place.
      if (rows.section().found) {
        findings->Add(rule::kFilesSectionEmpty,
            rows.section().headerLine, rows.section().headerColumn,
            std::string("[CUSTOMFILES] is empty: it needs at least the terminator row '") + kTerminatorRow + "'");
      }
      break;
    case SectionEnd::kNoRoomForTerminator:
      if (read.size() == kTableEntries) {
        const SectionRow& row = read.back();
        findings->Add(rule::kNoRoomForTerminator, rows.LineOf(row), rows.ColumnOf(row, 0),
                      "row " + Number(row.index + 1) +
                          " leaves no room for the terminator the reader appends: keep to " + Number(kTableRows) +
                          " rows, or make this one '" + kTerminatorRow + "'");
      }
      break;
    default:
      break;
  }
  return walked.accepted;
}

}  // namespace customcheck::tool
