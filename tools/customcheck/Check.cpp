// The list checker: the list file found as the export finds it, each section loaded and walked as its reader
// does, every row reported at its line and column, and the headers that the reader passes over.
#include "Check.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "AsciiCase.h"
#include "CheckRows.h"
#include "CodePage.h"
#include "FileInstall.h"
#include "MachineState.h"
#include "ProfileText.h"

namespace customcheck::tool {

namespace {

constexpr std::size_t kMaxChars = kTextChars - 1;

// A section header repeated: the reader takes the first section of a name and ignores the others.
void CheckHeaders(const platform::profile::Text& text, Findings* findings) {
  std::vector<platform::profile::Header> headers =
      platform::profile::SectionNames(text, platform::codepage::Ansi());
  for (const char* section : {kRegSection, kFileSection}) {
    std::size_t first = 0;
    for (const platform::profile::Header& header : headers) {
      if (!platform::EqualIgnoringCase(header.name, section)) continue;
      if (first == 0) {
        first = header.line;
        continue;
      }
      findings->Warning(header.line, header.column,
                        std::string("[") + section + "] is repeated: only the section at line " + Number(first) +
                            " is read, this one is ignored");
    }
  }
}

// The list file's bytes, for the lines and columns of what the reader hands over.
bool ReadBytes(const std::string& listPath, std::string* bytes) {
  std::ifstream in(NativePath(listPath), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Both sections: their findings, and whether the readers accept them.
bool CheckSections(const std::string& packageDir, const std::string& listPath, Findings* findings) {
  std::string bytes;
  if (!ReadBytes(listPath, &bytes)) {
    findings->Error(0, 0, "cannot read the list file");
    return false;
  }
  platform::profile::Text text = platform::profile::DecodeText(bytes, platform::codepage::Ansi());
  CheckHeaders(text, findings);
  bool accepted = true;
  for (ListSection section : {ListSection::kReg, ListSection::kFiles}) {
    SectionRows rows;
    if (!rows.Load(listPath, section, text)) {
      findings->Error(0, 0,
                      std::string("the reader cannot load [") +
                          (section == ListSection::kReg ? kRegSection : kFileSection) + "]: " + rows.problem());
      accepted = false;
      continue;
    }
    bool read = section == ListSection::kReg ? CheckRegSection(rows, findings)
                                             : CheckFileSection(rows, packageDir, findings);
    accepted = accepted && read;
  }
  return accepted;
}

}  // namespace

std::size_t CheckReport::Count(Severity severity) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [severity](const Finding& f) { return f.severity == severity; }));
}

CheckReport CheckList(const std::string& packageDir, const std::string& listPath) {
  Findings findings;
  CheckReport report;
  if (listPath.size() > kMaxChars) {
    findings.Warning(0, 0,
                     "the list path is " + Number(listPath.size()) + " characters long; at most " + Number(kMaxChars) +
                         " fit and the export would refuse it");
  }
  platform::FindData found;
  if (!FindEntry(listPath.c_str(), &found)) {
    findings.Error(0, 0, "cannot find the list file");
  } else if ((found.fileAttributes & platform::kFileAttributeDirectory) != 0) {
    findings.Error(0, 0, "the list file is a directory, not a file");
  } else {
    report.accepted = CheckSections(packageDir, listPath, &findings);
  }
  report.findings = findings.Take();
  std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return report;
}

}  // namespace customcheck::tool
