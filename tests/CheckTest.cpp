// The list checker: findings at the right line and column for broken lists, warnings for what is accepted
// but probably wrong, the same verdict as the export's readers, and the text and JSON forms of a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Rules.h"
#include "Sarif.h"
#include "ListFile.h"
#include "TestMachine.h"
#include "RegistryValues.h"

namespace {

using namespace std::string_literals;
using customcheck::tool::CheckList;
using customcheck::tool::CheckReport;
using customcheck::tool::Finding;
using customcheck::tool::FormatJson;
using customcheck::tool::FormatText;
using customcheck::tool::Severity;

// The two severities differ in what they do to the verdict: a single error makes a report not
// accepted, while a report that holds warnings alone stays accepted. The corpus test below checks
// this link for each of its lists.
constexpr Severity kError = Severity::kError;
constexpr Severity kWarning = Severity::kWarning;

struct Expected {
  std::size_t line;
  std::size_t column;
  Severity severity;
  std::string fragment;  // a distinctive part of the message
};

// A list and what the check must say about it. The findings are compared by index and their number
// must match, so one finding too many fails a case just as one too few does; an empty vector
// demands silence.
struct ListCase {
  std::string name;
  std::string list;
  std::vector<Expected> findings;  // every finding, in order
};

std::string Repeat(std::size_t count, char c) { return std::string(count, c); }

// A CUSTOMREG section with the rows and its terminator, and a files section that is fine; the rows start at
// line 2.
std::string Reg(const std::string& rows) { return "[CUSTOMREG]\n" + rows + "0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n"; }
// A CUSTOMFILES section alone; its rows start at line 2.
std::string Files(const std::string& rows) { return "[CUSTOMFILES]\n" + rows; }

class ListCheck : public support::TestMachine {
 protected:
  // Puts the sources that the cases name most often into the package. A row whose source is not
  // there brings an error of its own, which would add a finding to cases that are about something
  // else and turn an accepted list into a rejected one.
  void SetUp() override {
    TestMachine::SetUp();
    for (const char* name : {"a.dll", "b.dll", "filter.dll", "help.chm", "layout.ini", "setup.dat"}) {
      support::WriteFile(PackagePath(name), "x");
    }
  }

  // The list path as the export forms it.
  std::string ListPath(const std::string& name) const { return PackageDir() + "\\" + name; }
  // Each list goes to a file of its own: Wine keeps a profile it has just read.
  std::string Write(const std::string& text) {
    // The counter is raised before use, so the first list of a test is list-1.ini. GoogleTest
    // makes a new fixture object for each test, so the numbering starts again with each of them.
    std::string name = "list-" + std::to_string(++lists_) + ".ini";
    WriteList(text, name);
    return ListPath(name);
  }
  // Writes the list and checks it in one step. Tests that also need the list's path, to hand it to
  // the readers, call Write and CheckList themselves.
  CheckReport Check(const std::string& text) { return CheckList(PackageDir(), Write(text)); }

  // read: what the readers decide; accepted: and no error besides.
  void ExpectReport(const ListCase& c, bool read, bool accepted) {
    // The trace shows the list's name and the whole report with each failure below. The size is
    // asserted, not just expected, because the loop indexes both vectors by the same i. A failed
    // assertion leaves only this function, so the caller's loop still goes on to the next case.
    CheckReport report = Check(c.list);
    SCOPED_TRACE(c.name + ":\n" + FormatText(report, "list.ini"));
    EXPECT_EQ(report.read, read);
    EXPECT_EQ(report.accepted, accepted);
    ASSERT_EQ(report.findings.size(), c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      const Finding& found = report.findings[i];
      const Expected& expected = c.findings[i];
      EXPECT_EQ(found.line, expected.line) << found.message;
      EXPECT_EQ(found.column, expected.column) << found.message;
      EXPECT_EQ(found.severity, expected.severity) << found.message;
      // Only a part of the message is compared, so a case can name the words that matter to it and
      // leave the rest of the sentence free to change.
      EXPECT_NE(found.message.find(expected.fragment), std::string::npos)
          << "'" << found.message << "' lacks '" << expected.fragment << "'";
    }
  }

  int lists_ = 0;
};

// Rows of a table: count distinct rows made by row(i).
template <typename Make>
std::string RowsOf(int count, Make row) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += row(i) + "\n";
  return rows;
}

// Lists that the readers themselves reject. Each case expects the full set of findings, including
// a warning where the broken list also earns one, such as the value name '0' on the last row read.
TEST_F(ListCheck, ErrorsOfBrokenListsWithWhereAndWhy) {
  // The registry rows may all be alike, since repeated values bring no finding. The file rows need
  // a target each, \t0.dll, \t1.dll and so on, because a repeated target is reported and would
  // hide the one finding that the size cases expect.
  auto regRow = [](int) { return std::string("K,V,0,0,1"); };
  auto fileRow = [](int i) { return "a.dll \\t" + std::to_string(i) + ".dll 1"; };
  // Places are traced by counting. 'K,V,0' has five characters, so the field it lacks is shown at
  // column 6. 'K,V,1,0,' has eight, and with 992 more the row has 1000, one above the limit. A
  // files row of 259 + 260 + 259 characters and ' 0' has 780, again one too many, while each of
  // its fields still fits. This keeps the row limit apart from the field limit.
  const ListCase cases[] = {
      {"a missing field is shown at the end of its row",
       "[CUSTOMREG]\nK,V,0\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n", {{2, 6, kError, "missing field 4 (unused field)"}}},
      {"a missing field is shown at the end of its row, past the delimiters that end it",
       "[CUSTOMREG]\nK,V,0,\n0,0,0,0,0\n[CUSTOMFILES]\na.dll ,,\\a.dll,,\n",
       {{2, 7, kError, "missing field 4 (unused field)"}, {5, 17, kError, "missing field 3 (copy mode)"}}},
      {"CRLF ends a line once", "[CUSTOMREG]\r\nK,V,0\r\n0,0,0,0,0\r\n[CUSTOMFILES]\r\n0 0 0\r\n",
       {{2, 6, kError, "missing field 4 (unused field)"}}},
      {"a doubled comma is an empty field that does not count",
       "[CUSTOMREG]\nK,V,,0,1\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n",
       {{2, 9, kError, "missing field 5 (value): a [CUSTOMREG] row is 'sub-key,value name,kind,unused,value'; the "
                       "empty field at column 5 does not count"}}},
      {"a terminator line '0' alone, in both sections", "[CUSTOMREG]\nK,V,0,0,1\n0\n[CUSTOMFILES]\n0\n",
       {{3, 1, kError, "the terminator row needs all five fields: write '0,0,0,0,0'"},
        {5, 1, kError, "the terminator row needs all three fields: write '0 0 0'"}}},
      {"CUSTOMREG rows without a terminator row", "[CUSTOMREG]\nK,V,0,0,1\nK,W,0,0,2\n[CUSTOMFILES]\n0 0 0\n",
       {{3, 0, kError, "[CUSTOMREG] has no terminator row: add '0,0,0,0,0' after this row"}}},
      {"a value name '0' on the last row read, with no terminator row after it",
       "[CUSTOMREG]\nK,A,0,0,1\nK,0,0,0,2\n[CUSTOMFILES]\n0 0 0\n",
       {{3, 0, kError, "[CUSTOMREG] has no terminator row"}, {3, 3, kWarning, "value name '0' ends the registry writes"}}},
      {"fields longer than 259 characters",
       "[CUSTOMREG]\nK,V,1,0," + Repeat(260, 'x') + "\n0,0,0,0,0\n[CUSTOMFILES]\n" + Repeat(260, 's') + " \\t 0\n",
       {{2, 9, kError, "field 5 (value) is 260 characters long; a field holds at most 259"},
        {5, 1, kError, "field 1 (source name) is 260 characters long"}}},
      {"rows longer than their line buffers",
       "[CUSTOMREG]\nK,V,1,0," + Repeat(992, 'v') + "\n0,0,0,0,0\n[CUSTOMFILES]\n" + Repeat(259, 's') +
           Repeat(260, ' ') + Repeat(259, 't') + " 0\n",
       {{2, 1000, kError, "row is 1000 characters long; a [CUSTOMREG] row holds at most 999"},
        {5, 780, kError, "row is 780 characters long; a [CUSTOMFILES] row holds at most 779"}}},
      {"copy modes outside 0..3, quoted", Files("a.dll \\a.dll 7\nb.dll \\b.dll 01\n0 0 5\n"),
       {{2, 14, kError, "copy mode '7' is not 0, 1, 2 or 3"},
        {3, 14, kError, "copy mode '01'"},
        {4, 5, kError, "copy mode '5'"}}},
      {"no CUSTOMFILES section", "[CUSTOMREG]\n0,0,0,0,0\n",
       {{0, 0, kError, "no [CUSTOMFILES] section: the list needs one, with at least the terminator row '0 0 0'"}}},
      {"an empty CUSTOMFILES section, at its header", "[CUSTOMREG]\n0,0,0,0,0\n\n  [CUSTOMFILES]\n; nothing\n",
       {{4, 3, kError, "[CUSTOMFILES] is empty"}}},
      {"every problem of both sections, in file order",
       "[CUSTOMREG]\nK,V\nK,V,1,0,ok\nK,,V,0\n[CUSTOMFILES]\na.dll\nb.dll \\b.dll x\n",
       {{2, 4, kError, "missing field 3 (kind)"},
        {4, 0, kError, "[CUSTOMREG] has no terminator row"},
        {4, 7, kError, "missing field 4 (unused field): a [CUSTOMREG] row is 'sub-key,value name,kind,unused,value'; "
                       "the empty field at column 3 does not count"},
        {6, 6, kError, "missing field 2 (target name): a [CUSTOMFILES] row is 'source target mode'"},
        {7, 14, kError, "copy mode 'x'"}}},
      {"columns in the file, past the blanks the reader trims around '='",
       "[CUSTOMREG]\nKey = Name,1,0\n0,0,0,0,0\n[CUSTOMFILES]\n  a.dll = \\a.dll 7 x\n",
       {{2, 15, kError, "missing field 4"}, {5, 20, kError, "copy mode 'x'"}}},
      {"CUSTOMREG: 32 rows and the terminator",
       "[CUSTOMREG]\n" + RowsOf(32, regRow) + "0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n",
       {{34, 1, kError, "row 33 of [CUSTOMREG] does not fit: the table holds 31 rows and the terminator row"}}},
      {"CUSTOMREG: 32 rows and no room for a terminator",
       "[CUSTOMREG]\n" + RowsOf(32, regRow) + "[CUSTOMFILES]\n0 0 0\n",
       {{33, 0, kError, "no terminator row, and its 32 rows leave no room for one"}}},
      {"CUSTOMFILES: 32 rows leave no room for the appended terminator", Files(RowsOf(32, fileRow)),
       {{33, 1, kError, "row 32 leaves no room for the terminator the reader appends"}}},
      {"CUSTOMFILES: 33 rows", Files(RowsOf(33, fileRow)),
       {{34, 1, kError, "row 33 of [CUSTOMFILES] does not fit"}}},
  };
  // Neither read nor accepted: a list that the readers refuse cannot be accepted whatever else the
  // check finds.
  for (const ListCase& c : cases) ExpectReport(c, false, false);
}

TEST_F(ListCheck, WarningsForWhatTheReadersAcceptButIsProbablyWrong) {
  // The source of the row kept of three that start with '='.
  support::WriteFile(PackagePath("=a.dll"), "x");
  support::MakeDirectory(PackagePath("folder"));
  // The directory is made as 'Sub' and the list asks for 'sub', so the lookup has to ignore case
  // in a directory's name as well as in a file's.
  support::MakeDirectory(PackagePath("Sub"));
  support::WriteFile(PackagePath("Sub") + support::kSeparator + "x.dll", "x");
  // Paths one character within and beyond 259: package directory, '\' and source; driver directory and target;
  // driver key and sub-key.
  std::string source259 = Repeat(259 - PackageDir().size() - 1, 's');
  // The 259-character path really exists, so its row passes without a finding. The name one
  // character longer is not created: its row must bring the warning about length alone, not an
  // error about a source that is absent.
  support::WriteFile(PackagePath(source259), "x");
  std::string source260 = source259 + "s";

  // Two findings may share a place, as with '\X.DLL.', which ends in a dot and also repeats an
  // earlier target; both are expected. Bytes outside ASCII are reported once for a row, at the
  // first of them: 'Caf' and two such bytes give one finding at column 6. The s suffix on the list
  // with a NUL byte makes it a std::string of full length; as a plain literal it would end at that
  // byte and leave the section empty.
  const ListCase cases[] = {
      {"a list with nothing doubtful but the rows after its terminator",
       "[CUSTOMREG]\nOptions,RetryCount,0,0,3\nOptions,Display Name,1,0,Front tray\nOptions,Mask,0,x, -1\n0,0,0,0,0\n"
       "Never,read,1,0,after the terminator\n\n[CUSTOMFILES]\nfilter.dll,\\filter.dll,0\nhelp.chm , \\help.chm , 1\n"
       ",layout.ini,,\\layout.ini 2\nsetup.dat \\setup.dat 3\n",
       {{6, 1, kWarning, "this row follows the terminator row at line 5 and is never read"}}},
      {"a target without a leading backslash", Files("filter.dll filter.dll 1\n"),
       {{2, 12, kWarning,
         "target 'filter.dll' does not start with '\\': the file lands beside the driver directory, as "
         "C:\\Windows\\System32\\spool\\drivers\\w32x86filter.dll"}}},
      {"a target that climbs with '..'", Files("a.dll \\..\\a.dll 1\n"),
       {{2, 7, kWarning, "target '\\..\\a.dll' leaves the driver directory through '..'"}}},
      {"sources found only without regard to case", Files("FILTER.dll \\filter.dll 1\nsub\\x.dll \\x.dll 1\n"),
       {{2, 1, kWarning, "matches 'filter.dll' only without regard to case: found on Windows, not on a case-sensitive"},
        {3, 1, kWarning, "source 'sub\\x.dll' matches 'Sub\\x.dll' only without regard to case"}}},
      {"two rows with the same target, compared without case", Files("a.dll \\x.dll 1\nb.dll \\X.DLL 2\n"),
       {{3, 7, kWarning, "target '\\X.DLL' is already the target of line 2"}}},
      {"a source path that does not fit",
       Files(source259 + " \\s1.dll 1\n" + source260 + " \\s2.dll 1\n"),
       {{3, 1, kWarning, "source path is 260 characters long (package directory, '\\' and source name)"}}},
      {"numbers that are clamped",
       Reg("K,A,0,0,2147483647\nK,B,0,0,2147483648\nK,C,0,0,-2147483648\nK,D,0,0,-2147483649\n"),
       {{3, 9, kWarning, "number '2147483648' is out of range and is clamped to 2147483647"},
        {5, 9, kWarning, "number '-2147483649' is out of range and is clamped to -2147483648"}}},
      {"numbers with more than digits", Reg("K,N,0,0,0x10\nK,M,0,0,12abc\nK,O,0,0, -1\n"),
       {{2, 9, kWarning, "number '0x10' is read as 0"}, {3, 9, kWarning, "number '12abc' is read as 12"}}},
      {"blanks after a number's digits are no text after it", Reg("K,N,0,0,5 ,x\nK,M,0,0,7\t,y\n"),
       {{2, 11, kWarning, "more than five fields: 'x' after this comma is ignored"},
        {3, 11, kWarning, "more than five fields: 'y' after this comma is ignored"}}},
      {"a kind that is not exactly '0' makes a text value", Reg("K,T,00,0,5\nK,S, 0,0,7\nK,U,1,0,0\n"),
       {{2, 5, kWarning, "kind '00' is not exactly '0': the row records the text '5', not a number"},
        {3, 5, kWarning, "kind ' 0'"}}},
      {"a text value cut at its comma", Reg("K,C,1,0,Hello, world\n"),
       {{2, 14, kWarning, "the value is cut at this comma: 'Hello' is kept and ' world' is dropped"}}},
      {"rows after each terminator", "[CUSTOMREG]\n0,0,0,0,0\nNever,read\n[CUSTOMFILES]\n0 0 0\nx\ny\n",
       {{3, 1, kWarning, "follows the terminator row at line 2"},
        {6, 1, kWarning, "this row and the one after it follow the terminator row at line 5 and are never read"}}},
      {"bytes outside ASCII", "[CUSTOMREG]\nK,Caf\xC3\xA9,1,0,x\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\caf\xE9.dll 1\n",
       {{2, 6, kWarning, "byte 0xC3 is outside ASCII"}, {5, 11, kWarning, "byte 0xE9 is outside ASCII"}}},
      {"bytes 0x80 to 0x9F are outside ASCII too", Reg("K,P,1,0,\x80x\nK,Q,1,0,x\x9F\n"),
       {{2, 9, kWarning, "byte 0x80 is outside ASCII"}, {3, 10, kWarning, "byte 0x9F is outside ASCII"}}},
      {"repeated section headers",
       "[CUSTOMREG]\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n  [ CustomReg ]\nK\n[customfiles]\nbad\n",
       {{5, 3, kWarning, "[CUSTOMREG] is repeated: only the section at line 1 is read, this one is ignored"},
        {7, 1, kWarning, "[CUSTOMFILES] is repeated: only the section at line 3 is read"}}},
      {"a value name '0' ends the registry writes", Reg("K,A,0,0,1\nK,0,0,0,2\nK,B,0,0,3\n"),
       {{3, 3, kWarning, "value name '0' ends the registry writes"}}},
      {"a terminator row with a value of its own", "[CUSTOMREG]\nK,A,0,0,1\n0,Last,0,0,7\n[CUSTOMFILES]\n0 0 0\n",
       {{3, 3, kWarning, "the terminator row also writes the value 'Last' below sub-key '0'"}}},
      {"text after the copy mode", Files("a.dll \\a.dll 3 extra\n"),
       {{2, 16, kWarning, "text after the copy mode is ignored: 'extra'"}}},
      {"targets that Windows reads otherwise than they look",
       Files("a.dll \\nul.dll 1\na.dll \\com1.txt 1\na.dll \\b.dll. 1\n"),
       {{2, 7, kWarning, "target '\\nul.dll' is the device NUL: the copy succeeds and nothing is installed"},
        {3, 7, kWarning, "target '\\com1.txt' is a device (com1), not a file"},
        {4, 7, kWarning, "ends in a dot or a blank: Windows drops them and installs 'b.dll'"}}},
      // What depends on the machine that installs: a folder below the driver directory that the spooler does
      // not make (a driver's own layout may have it); the spooler's own "3" and the folders above are there.
      {"a target in a folder a fresh machine does not have",
       Files("a.dll \\sub\\deep.dll 1\na.dll \\3\\x.dll 1\nb.dll \\..\\color\\y.icm 1\n"),
       {{2, 7, kWarning,
         "target '\\sub\\deep.dll' goes into the folder 'sub' of the driver directory, which the spooler does not "
         "make: the copy fails with error 3 unless the installing machine has it"},
        {4, 7, kWarning, "leaves the driver directory through '..'"}}},
      {"two rows with the same target as Windows reads them",
       Files("a.dll \\x.dll 1\nb.dll \\X.DLL. 2\na.dll \\caf\xE9.dll 1\nb.dll /CAF\xC9.dll 2\n"),
       {{3, 7, kWarning, "ends in a dot or a blank"},
        {3, 7, kWarning, "target '\\X.DLL.' is already the target of line 2"},
        {4, 11, kWarning, "byte 0xE9 is outside ASCII"},
        {5, 7, kWarning, "target '/CAF\xC3\x89.dll' is already the target of line 4"},
        {5, 11, kWarning, "byte 0xC9 is outside ASCII"}}},
      {"lines the reader drops",
       Files("\0a.dll \\a.dll 1\n=a.dll \\x.dll 1\n;c\n= a.dll \\y.dll 1\n=b.dll \\z.dll 1\n0 0 0\n"s),
       {{2, 1, kWarning, "the line begins with a NUL byte and is dropped"},
        {3, 1, kWarning, "a line with nothing before its '=' right after a line whose name is empty is dropped"},
        {6, 1, kWarning, "right after a line whose name is empty is dropped"}}},
  };
  // Read and accepted both hold although each of these cases has findings, which pins down that
  // warnings do not reject a list.
  for (const ListCase& c : cases) ExpectReport(c, true, true);
}

#ifndef _WIN32
// Columns count the list's bytes in the machine's code page: a NUL after a double-byte character is at the
// column after its two bytes (under Wine the code page is 1252, so only the POSIX machine can be asked).
TEST_F(ListCheck, ColumnsCountBytesOfTheCodePage) {
  // Sets the code page for the length of this test. The destructor takes the variable away when
  // the scope ends, also if an exception ends it, so that later tests in the same process do not
  // read their lists in code page 932. It must be set before the list is checked.
  struct CodePage932 {
    CodePage932() { setenv("CUSTOMCHECK_CODEPAGE", "932", 1); }
    ~CodePage932() { unsetenv("CUSTOMCHECK_CODEPAGE"); }
  } codePage;
  // The two bytes of the character take columns 1 and 2, which puts the NUL at column 3. The row
  // ends there, so the target is lacking at that same column, and that is what makes the readers
  // reject the list. Of the two findings at column 3 the warning comes first.
  const ListCase c = {"a NUL after a character of two bytes",
                      Files("\x88\x9F\0x.dll \\a.dll 1\n"s),
                      {{2, 1, kWarning, "byte 0x88 is outside ASCII"},
                       {2, 3, kWarning, "a NUL byte here"},
                       {2, 3, kError, "missing field 2 (target name)"}}};
  ExpectReport(c, false, false);
}
#endif

// What the readers take but an install fails on for certain, wherever it runs: errors, and the list is rejected.
TEST_F(ListCheck, ErrorsOfListsTheReadersTakeButAnInstallFailsOn) {
  // A source name that exists but is a directory, so that its row is judged by what the name
  // refers to and not by whether it is found.
  support::MakeDirectory(PackagePath("folder"));
  // The length is taken from the path that the message names,
  // C:\Windows\System32\spool\drivers\w32x86, which has 40 characters. The backslash and 218
  // letters make a target of 219, and 40 + 219 = 259 just fits; the case adds one letter to reach
  // 260.
  std::string target259 = "\\" + Repeat(259 - 40 - 1, 't');
  // sizeof counts the closing NUL of the character array, hence the - 1; it would give the wrong
  // figure if the path became a pointer. No room is set aside for a separator, because the sub-key
  // is appended directly to the path.
  std::size_t keyRoom = 259 - (sizeof customcheck::DriverKeyPath - 1);
  const ListCase cases[] = {
      {"a source missing from the package", Files("missing.dll \\m.dll 1\n"),
       {{2, 1, kError, "source 'missing.dll' is not in the package"}}},
      {"a source that is a directory, and one with a wildcard", Files("folder \\folder 1\na*.dll \\a.dll 1\n"),
       {{2, 1, kError, "source 'folder' is a directory, not a file"}, {3, 1, kError, "source 'a*.dll' holds a wildcard"}}},
      {"a destination path that does not fit", Files("a.dll " + target259 + " 1\nb.dll " + target259 + "t 1\n"),
       {{3, 7, kError,
         "destination path is 260 characters long below C:\\Windows\\System32\\spool\\drivers\\w32x86; at most 259 "
         "fit"}}},
      {"a registry key path that does not fit",
       Reg(Repeat(keyRoom, 'k') + ",V,0,0,1\n" + Repeat(keyRoom + 1, 'k') + ",W,0,0,2\n"),
       {{3, 1, kError, "registry key path is 260 characters long"}}},
      // A copy to these fails with 123 and 5 on every machine: errors, where they were warnings.
      {"targets Windows refuses, and a target that names a directory",
       Files("a.dll \\a<b.dll 1\na.dll \\a|b.dll 1\na.dll \\dir\\ 1\n"),
       {{2, 7, kError, "target '\\a<b.dll' holds a character Windows refuses in a name"},
        {3, 7, kError, "target '\\a|b.dll' holds a character Windows refuses in a name"},
        {4, 7, kError, "target '\\dir\\' names no file, only a directory"}}},
      // A list saved as UTF-8 with Japanese names, checked in code page 1252: the names read as '?', which the
      // check says, with the code page and the one that holds them.
      {"names the code page cannot write",
       "\xEF\xBB\xBF[CUSTOMFILES]\n\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.dll \\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.dll 1\n",
       {{2, 0, kWarning,
         "the list is saved in Unicode, and code page 1252 cannot write '\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88': "
         "the installer reads it as '?\?\?'"},
        {2, 1, kError, "source '?\?\?.dll' holds a wildcard"},
        {2, 9, kError, "target '\\?\?\?.dll' holds a character Windows refuses in a name"}}},
  };
  // Read but not accepted: here the two results part. The readers look at the form of the rows,
  // while the check also weighs what an install would do with them.
  for (const ListCase& c : cases) ExpectReport(c, true, false);
}

// Headers the reader passes over for want of a letter or a bracket: the rows under them are never read.
TEST_F(ListCheck, HeadersThatAreAlmostASectionsName) {
  // The verdict depends on what else the list holds. In the first case a correct [CUSTOMFILES]
  // follows the near misses, so they are warnings. In the second the misspelt header is the only
  // one, so the warning gives way to the error about the section, placed at that header instead of
  // without a line. The third shows that an unrelated section, and a list without [CUSTOMREG], are
  // no reason for a finding.
  const ListCase cases[] = {
      {"a plural, a missing bracket, a lower-case near miss",
       "[CUSTOMREGS]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMREG\n[customfile]\n[CUSTOMFILES]\n0 0 0\n",
       {{1, 1, kWarning, "'[CUSTOMREGS]' is not a section the installer reads, and its rows are ignored; did you mean "
                         "'[CUSTOMREG]'?"},
        {4, 1, kWarning, "'[CUSTOMREG' is not a section the installer reads"},
        {5, 1, kWarning, "did you mean '[CUSTOMFILES]'?"}}},
      {"the only files header misspelt is the missing section, at its line",
       "[CUSTOMREG]\n0,0,0,0,0\n\n  [CUSTOMFILE]\na.dll \\a.dll 1\n",
       {{4, 3, kError, "no [CUSTOMFILES] section: '[CUSTOMFILE]' is not one; did you mean '[CUSTOMFILES]'?"}}},
      {"a name that is nothing like either stays quiet", "[OPTIONS]\nx=1\n[CUSTOMFILES]\n0 0 0\n", {}},
  };
  // Called one by one, not in a loop, since the second case has another verdict than its
  // neighbours.
  ExpectReport(cases[0], true, true);
  ExpectReport(cases[1], false, false);
  ExpectReport(cases[2], true, true);
}

TEST_F(ListCheck, AListFileThatCannotBeRead) {
  // The path is formed but no file is written. The finding has neither line nor column, so the
  // text goes straight from the file's name to the severity.
  CheckReport missing = CheckList(PackageDir(), ListPath("absent.ini"));
  EXPECT_FALSE(missing.accepted);
  ASSERT_EQ(missing.findings.size(), 1u) << FormatText(missing, "absent.ini");
  EXPECT_EQ(FormatText(missing, "absent.ini"), "absent.ini: error: cannot find the list file\n");

  // A directory under the list's name is told apart from a name that does not exist, with a
  // message of its own.
  support::MakeDirectory(PackagePath("folder.ini"));
  CheckReport directory = CheckList(PackageDir(), ListPath("folder.ini"));
  EXPECT_FALSE(directory.accepted);
  EXPECT_EQ(FormatText(directory, "folder.ini"), "folder.ini: error: the list file is a directory, not a file\n");

  // A list path the export would refuse before it reads anything.
  std::string name = Repeat(260 - PackageDir().size() - 1, 'n');
  // Package directory, backslash and name add up to 260. The warning about the length does not end
  // the check: it goes on to look for the file, which was not made, and so both findings appear.
  CheckReport tooLong = CheckList(PackageDir(), ListPath(name));
  EXPECT_FALSE(tooLong.accepted);
  // The name given to FormatText is only what gets printed. It need not be the path that was
  // checked, which keeps the expected text short and free of the test machine's directories.
  EXPECT_EQ(FormatText(tooLong, "n.ini"),
            "n.ini: warning: the list path is 260 characters long; at most 259 fit and the export would refuse it\n"
            "n.ini: error: cannot find the list file\n");
}

TEST_F(ListCheck, ChangesNothing) {
  // A list that an install would act on in each way watched below: a registry value, two copies
  // and, through copy mode 3, a changed attribute on a source. It has no findings, so the check
  // runs through to the end instead of stopping at an error.
  const std::string list = "[CUSTOMREG]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 3\nb.dll \\b.dll 1\n";
  // The counters have to be set up before the check runs, as they see only calls made from then
  // on. They are read through their pointers afterwards.
  auto copies = seam.Count<&platform::Operations::CopyFile>();
  auto attributes = seam.Count<&platform::Operations::SetFileAttributes>();
  auto keys = seam.Count<&platform::Operations::RegCreateKey>();
  CheckReport report = Check(list);
  EXPECT_TRUE(report.accepted);
  EXPECT_TRUE(report.findings.empty()) << FormatText(report, "list.ini");
  // Counts do not go below zero, so a sum of 0 means that none of the three operations was called.
  // The lines after it look at the machine itself and would also notice a change made by some
  // other operation.
  EXPECT_EQ(*copies + *attributes + *keys, 0);
  EXPECT_FALSE(support::Exists(DriverPath("a.dll")));
  EXPECT_FALSE(support::IsReadOnly(PackagePath("a.dll"))) << "copy mode 3 would have made the source read-only";
  EXPECT_FALSE(support::RegistryKeyExists(std::string(customcheck::DriverKeyPath) + "K"));
}

// Lists from the other suites, and a generated corpus around the format's rules and limits: the verdict is the
// readers', and the row walk explains every rejection and nothing else.
TEST_F(ListCheck, VerdictAgreesWithTheReaders) {
  // What accepted holds is the readers' verdict and is compared with report.read, not with
  // report.accepted. A list whose sources are not in the package is therefore entered with 1,
  // although the check reports errors for it.
  struct Entry {
    std::string list;
    int accepted;  // 1 or 0 where another suite settles it, -1 where only the readers do
  };
  std::vector<Entry> corpus;
  auto add = [&](const std::string& list, int accepted) { corpus.push_back({list, accepted}); };

  // The export's result codes.
  add("[CUSTOMFILES]\n0 0 0\n", 1);
  add("[CUSTOMREG]\n0,0,0,0,0\n[CUSTOMFILES]\n0,0,1\n", 1);
  add("[CUSTOMREG]\nK,V,0,0,1\n[CUSTOMFILES]\n0 0 0\n", 0);
  add("[CUSTOMREG]\nK,V\n[CUSTOMFILES]\nbad\n", 0);
  add("[CUSTOMREG]\n0,0,0,0,0\n", 0);
  add("[CUSTOMFILES]\na \\a 7\n", 0);
  add("[CUSTOMREG]\nK,V,0\n[CUSTOMFILES]\n0 0 0\n", 0);
  // The list file suite.
  const std::string workedExample =
      "[CUSTOMREG]\nOptions,RetryCount,0,0,3\nOptions,Display Name,1,0,Front tray\nOptions,Mask,0,x, -1\n0,0,0,0,0\n"
      "Never,read,1,0,after the terminator\n\n[CUSTOMFILES]\nfilter.dll,\\filter.dll,0\nhelp.chm , \\help.chm , 1\n"
      ",layout.ini,,\\layout.ini 2\nsetup.dat \\setup.dat 3\n";
  add(workedExample, 1);
  add("[OTHER]\nx=1\n", 0);
  // Rows for [CUSTOMREG] alone. The files section put behind them is one the readers take, so the
  // outcome hangs on the registry rows and nothing else.
  for (const char* rows : {"K,V,0,0,1\n0,0,0,0,0\n", "K,V,0,0,1\nK,V,0,0,2\n", "0,0,0,0,0\n",
                           "0,0,0,0,0\nbroken\n,,,\n", "0\n", "K,V,0,0,1\n0,0,0,0\n", "K,V,0,0\n0,0,0,0,0\n",
                           "K,V,,0,1\n0,0,0,0,0\n", " , , , , \n0,0,0,0,0\n", "K,V,1,0,Hello, world\n0,0,0,0,0\n",
                           "K,N,0,0, -1\nK,T,1,0,42\nK,Z,00,0,7\nK,S, 0,0,7\nK,C,1,0,Hello, world\n0,Last,0,0,7\n"}) {
    add("[CUSTOMREG]\n" + std::string(rows) + "[CUSTOMFILES]\n0 0 0\n", -1);
  }
  // The same for file rows, with no [CUSTOMREG] section in the list at all, which the readers
  // allow. The empty string gives a section that is only a header.
  for (const char* rows : {"", "a.dll \\a.dll 0\n", "a.dll \\a.dll 1\n0 0 0\n", "0,0,3\nx\n", "0\n", "0 0 5\n",
                           "a.dll \\a.dll\n", " \t,a.dll,\t\\a.dll , 2\n", "a \\a 4\n", "a \\a 01\n", "a \\a x\n",
                           "a \\a 3 extra\n", "a.dll \\a.dll 0\nb.dll \\b.dll 3\n",
                           "a.dll \\a.dll 0\nc.dll \\c.dll 9\n"}) {
    add(Files(rows), -1);
  }
  // 999 characters, every field that is read within 259 (the sixth is never read).
  const std::string reg999 = "K,V,1,0," + Repeat(259, 'v') + "," + Repeat(731, 'w');
  // 259 + 259 + 259 and the two characters of ' 0' make 779, the longest row that fits. The
  // registry row above reaches its own limit as 8 + 259 + 1 + 731 = 999.
  const std::string file779 = Repeat(259, 's') + Repeat(259, ' ') + Repeat(259, 't') + " 0";
  // From here on lists come in pairs around a limit: 259 characters fit in a field and 260 do not,
  // in the value as in the sub-key. The sixth field with its 301 characters is accepted, because a
  // registry row is read only up to its fifth field and the row as a whole stays below 999.
  add(Reg("K,V,1,0," + Repeat(259, 'f') + "\n"), 1);
  add(Reg("K,V,1,0," + Repeat(260, 'f') + "\n"), 0);
  add(Reg(Repeat(260, 'f') + ",V,1,0,x\n"), 0);
  add(Reg("K,V,1,0,x,y" + Repeat(300, 'z') + "\n"), 1);
  add(Reg(reg999 + "\n"), 1);
  // One more character makes a row of 1000, which is refused although the extra one falls in the
  // field that is not read.
  add(Reg(reg999 + "v\n"), 0);
  add(Files(file779 + "\n"), 1);
  add(Files(Repeat(259, 's') + Repeat(260, ' ') + Repeat(259, 't') + " 0\n"), 0);
  add(Files(Repeat(260, 'f') + " \\t 0\n"), 0);
  // A NUL byte ends a row before its line ends.
  add(Files(std::string("a.dll \\a.dll\0 1\n", 16)), 0);
  // The length is given because a string built from a plain literal would end at the NUL. Two rows
  // of 14 characters, the NUL between them and the newline make 30. A new list of this kind needs
  // its length counted again.
  add(Files(std::string("a.dll \\a.dll 1\0b.dll \\b.dll 2\n", 30)), -1);
  add(Reg(std::string("K,V,1,0,x\0K,W,1,0,y\n", 20)), -1);
  // The file installation suite.
  const std::string name259 = Repeat(259 - PackageDir().size() - 1, 's');
  // Uses the driver directory of the test machine, where the error cases above count from the
  // fixed path in the message. Here only the readers' verdict matters, and they take the target
  // with one letter more as well.
  const std::string target259 = "\\" + Repeat(259 - DriverDir().size() - 1, 't');
  for (const std::string& rows :
       {std::string("filter.dll,\\filter.dll,0\nhelp.chm , \\help.chm , 1\n,layout.ini,,\\layout.ini 2\n"
                    "setup.dat \\setup.dat 3\n"),
        std::string("folder \\folder 1\n"), std::string("d \\d 1\n"),
        std::string("a.dat \\a.dat 0\nb.dat \\b.dat 1\nc.dat \\c.dat 2\nd.dat \\d.dat 3\n"),
        std::string("a.dat \\a.dat 1\n"), std::string("filter.dll filter.dll 1\n"),
        "first.dat \\first.dat 1\n" + name259 + " \\long.dat 1\n",
        "first.dat \\again.dat 1\n" + name259 + "s \\longer.dat 1\n", "a.dat " + target259 + " 1\n",
        "a.dat \\a.dat 1\nb.dat " + target259 + "t 1\n", std::string("0 0 0\n"), std::string("keep.dat \\keep.dat 2\n"),
        std::string("a.dat \\a.dat 1\nb.dat \\nodir\\b.dat 1\nc.dat \\c.dat 1\n"),
        std::string("busy.dll \\busy.dll 1\n"), std::string("m0s1.dat \\m0s1.dat 0\n"),
        std::string("r.dll \\r.dll 3\n")}) {
    // All of these are 1 because the readers do not ask whether a source exists, is a directory or
    // has a path that fits.
    add(Files(rows), 1);
  }
  // The registry values suite.
  const std::size_t keyRoom = 259 - (sizeof customcheck::DriverKeyPath - 1);
  for (const std::string& rows :
       {std::string("Options,RetryCount,0,0,3\nOptions,Display Name,1,0,Front tray\nOptions,Mask,0,x, -1\n"
                    "0,0,0,0,0\nNever,read,1,0,after the terminator\n"),
        std::string("K,A,0,0,1\nK,0,0,0,2\nK,B,0,0,3\n0,0,0,0,0\n"),
        std::string("K,A,0,0,1\n0,Last,0,0,7\nK,After,0,0,1\n"), std::string("A\\B,Deep,1,0,x\n0,0,0,0,0\n"),
        std::string(""),
        std::string("K,Same,0,0,1\nK,Same,0,0,2\nK,Kind,1,0,text\nK,Kind,0,0,5\nK,Back,0,0,5\nK,Back,1,0,text\n"
                    "0,0,0,0,0\n"),
        std::string("Options,Count,0,0,3\nOptions,Mode,1,0,Front tray\nOptions,Neg,0,0,-1\n0,0,0,0,0\n"),
        std::string("K,V1,0,0,1\nK,V2,0,0,2\nL,V3,1,0,three\nK,V4,0,0,4\nK,V5,0,0,5\n0,0,0,0,0\n"),
        Repeat(keyRoom, 'k') + ",V,0,0,1\n" + Repeat(keyRoom + 1, 'k') + ",W,0,0,2\n0,0,0,0,0\n"}) {
    // The empty string belongs here too: a [CUSTOMREG] header without rows needs no terminator
    // row, while a section with rows does. The sub-key that makes the key path one character too
    // long still fits in a field, so the readers accept it.
    add("[CUSTOMREG]\n" + rows + "[CUSTOMFILES]\n0 0 0\n", 1);
  }
  add("[CUSTOMREG]\nK,V1,0,0,1\nK,V2,0,0,2\nL,V3,0,0,3\nK,V4,0,0,4\nK,V5,0,0,5\n0,0,0,0,0\n[CUSTOMFILES]\n"
      "f.dat \\f.dat 1\n", 1);

  // Table sizes around their limits, with and without a terminator row.
  for (int rows = 30; rows <= 33; ++rows) {
    for (bool terminated : {false, true}) {
      // A registry table is taken only with its own terminator row, and 31 rows with that one fill
      // it. With 32 rows the list is refused either way: the terminator does not fit, or there is
      // none.
      add("[CUSTOMREG]\n" + RowsOf(rows, [](int i) { return "K,V" + std::to_string(i) + ",0,0,1"; }) +
              (terminated ? "0,0,0,0,0\n" : "") + "[CUSTOMFILES]\n0 0 0\n",
          (rows <= 31 && terminated) ? 1 : 0);
      // The files reader appends the terminator itself, so whether the list has one makes no
      // difference here, and only the number of rows decides.
      add(Files(RowsOf(rows, [](int i) { return "a.dll \\t" + std::to_string(i) + ".dll 1"; }) +
                (terminated ? "0 0 1\n" : "")),
          rows <= 31 ? 1 : 0);
    }
  }

  // Lists put together from rows that touch each rule, the same ones on every run.
  const std::vector<std::string> regRows = {
      "K,V,0,0,1", "K,V,1,0,text", "0,0,0,0,0", "0,Last,0,0,7", "0", "0,0,0,0", "K,V,0", "K,V,,0,1", " , , , , ",
      "K,V,1,0,a,b", "K = V,1,0,x", "K,V,1,0," + Repeat(259, 'x'), "K,V,1,0," + Repeat(260, 'x'), reg999,
      reg999 + "v", "; comment", "", "K,0,0,0,1", ",,,,", "K,V,00,0,1", "0 , 0 , 0 , 0 , 0", "K,V,0,0,99999999999"};
  const std::vector<std::string> fileRows = {
      "a.dll \\a.dll 1", "0 0 0", "0 0 3", "0", "0 0", "0 0 5", "a \\a 4", "a \\a", "a \\a 01",
      " \t,a.dll,\t\\a.dll , 2", "a \\a 3 extra", file779, file779 + " x", "k = v 1", "", "; c",
      "a.dll,\\b.dll,2", "0=0 0", Repeat(260, 'f') + " \\t 0"};
  // A linear congruential generator with a fixed seed. The unsigned arithmetic wraps at 32 bits,
  // which is well defined, so the lists come out the same on each platform. A change to the seed,
  // the pools or the order of the calls gives a different corpus.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    // The high half of the state is used because the low bits of such a generator repeat after a
    // short cycle. The result lies between 0 and range - 1, and range must not be 0.
    return (state >> 16) % range;
  };
  for (int n = 0; n < 300; ++n) {
    // Builds one section. Of six forms, 0 leaves the section out, 1 gives a header without rows,
    // and the other four give one to five rows drawn from the pool, with repeats allowed. One
    // header in four, on average, ends in CRLF while the rows keep a plain newline.
    auto section = [&](const char* header, const std::vector<std::string>& pool) {
      std::uint32_t form = next(6);
      if (form == 0) return std::string();
      std::string text = std::string(header) + (next(4) == 0 ? "\r\n" : "\n");
      if (form == 1) return text;
      for (std::uint32_t i = 0, count = next(5) + 1; i < count; ++i) text += pool[next(pool.size())] + "\n";
      return text;
    };
    // The two sections are made in statements of their own, so the order in which they draw
    // numbers is fixed. As operands of one expression they could be evaluated in either order, and
    // the lists would then depend on the compiler.
    std::string reg = section("[CUSTOMREG]", regRows);
    std::string files = section("[CUSTOMFILES]", fileRows);
    std::string list = next(3) == 0 ? files + reg : reg + files;
    // About one list in eight gets another registry section in lower case. It is a repeated
    // section if the list already has one and is ignored then; if the first draw left the section
    // out, this is the one that is read.
    if (next(8) == 0) list += section("[customreg]", regRows);
    add(list, -1);
  }

  for (const Entry& entry : corpus) {
    std::string path = Write(entry.list);
    CheckReport report = CheckList(PackageDir(), path);
    // Asks the readers about the very file that was checked. Both have to return 1; if the
    // registry part is refused the second is not called, since the list is rejected by then.
    bool readers =
        customcheck::GetCustomRegList(path.c_str()) == 1 && customcheck::GetCustomFileList(path.c_str()) == 1;
    // The list is cut to 300 characters in the trace, because some lists hold rows of up to 1000
    // characters and would bury the report.
    SCOPED_TRACE(entry.list.substr(0, 300) + "\n" + FormatText(report, "list.ini"));
    // The central comparison: the check's own reading against the readers'. The next one guards
    // against both being wrong together, for lists whose outcome is known beforehand.
    EXPECT_EQ(report.read, readers);
    if (entry.accepted >= 0) {
      EXPECT_EQ(report.read, entry.accepted == 1);
    }
    // Ties the verdict to the findings in both directions: a rejected list has at least one error
    // to explain it, and a list with an error is not accepted.
    EXPECT_EQ(report.Count(kError) > 0, !report.accepted);
    for (const Finding& finding : report.findings) {
      // Each finding carries the id of a rule, and that id must be in the catalogue. A new finding
      // thus needs its entry there before this test passes.
      const auto& rules = customcheck::tool::Rules();
      EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](const auto& rule) { return finding.rule == rule.id; }))
          << "a finding of a rule the catalogue lacks: '" << finding.rule << "'";
    }
    // Sorted by line, then by column, which puts findings without a line first and a finding about
    // a whole line ahead of those at a column in it. Findings at the same place count as equal, so
    // their order is left open here.
    EXPECT_TRUE(std::is_sorted(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    }));
  }
}

// The verdict and the rows come from the block that the platform's reader fills, as the export's readers get
// them: a reader that cuts the section rejects the list, and rows the file does not show are reported without
// a line.
TEST_F(ListCheck, TheVerdictIsTheReadersBlock) {
  // Acts like the system function when a section is longer than the buffer: it returns the
  // capacity less two. The section's name is ignored, so both sections fail.
  seam.Replace<&platform::Operations::GetPrivateProfileSection>(
      [](const char*, char* buffer, platform::Dword capacity, const char*) {
        std::memset(buffer, 0, capacity);
        return capacity - 2;
      });
  // The list is a good one. Whatever the report says against it can only come from what the
  // replaced function returned.
  CheckReport rejected = Check("[CUSTOMFILES]\n0 0 0\n");
  EXPECT_FALSE(rejected.accepted);
  EXPECT_EQ(FormatText(rejected, "list.ini"),
            "list.ini: error: the reader cannot load [CUSTOMREG]: the section does not fit its block\n"
            "list.ini: error: the reader cannot load [CUSTOMFILES]: the section does not fit its block\n");

  // Takes the place of the function set above. It serves two file rows, of which the list has only
  // the first, and an empty [CUSTOMREG], though the list has a broken row there.
  seam.Replace<&platform::Operations::GetPrivateProfileSection>(
      [](const char* section, char* buffer, platform::Dword, const char*) -> platform::Dword {
        if (std::strcmp(section, "CUSTOMFILES") == 0) {
          // Two rows of 14 characters, each with its closing NUL, make the 30 bytes that are
          // copied and returned as the length.
          std::memcpy(buffer, "a.dll \\a.dll 1\0b.dll \\b.dll 7\0", 30);
          return 30;
        }
        // An empty section: a length of 0 and two NULs at the start of the buffer.
        buffer[0] = buffer[1] = '\0';
        return 0;
      });
  CheckReport served = Check("[CUSTOMREG]\nK,V\n[CUSTOMFILES]\na.dll \\a.dll 1\n");
  EXPECT_FALSE(served.accepted);
  EXPECT_EQ(FormatText(served, "list.ini"), "list.ini: error: copy mode '7' is not 0, 1, 2 or 3\n")
      << "the served row the file does not hold has no line; the CUSTOMREG rows the reader did not serve count "
         "for nothing";
}

TEST_F(ListCheck, TextJsonAndSarifOfARealReport) {
  CheckReport report = Check("[CUSTOMREG]\n0,0,0,0,0\n[CUSTOMFILES]\nfilter.dll filter.dll 1\na.dll \\a.dll 7\n");
  EXPECT_EQ(FormatText(report, "list.ini"),
            "list.ini:4:12: warning: target 'filter.dll' does not start with '\\': the file lands beside the driver "
            "directory, as C:\\Windows\\System32\\spool\\drivers\\w32x86filter.dll\n"
            "list.ini:5:14: error: copy mode '7' is not 0, 1, 2 or 3\n");
  // The third argument turns the colours on. rfind with position 0 looks only at the start of the
  // text, so this asks whether the text begins with the given string.
  EXPECT_EQ(FormatText(report, "list.ini", true).rfind("\x1b[1mlist.ini:4:12:\x1b[m \x1b[1;35mwarning:\x1b[m target", 0),
            0u)
      << "GCC's colours: the place bold, a warning bold magenta";

  nlohmann::json json = nlohmann::json::parse(FormatJson(report, "list.ini"));
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["file"], "list.ini");
  EXPECT_EQ(json["accepted"], false);
  EXPECT_EQ(json["errors"], 1);
  EXPECT_EQ(json["warnings"], 1);
  // Asserted before the elements are used: on a JSON value that is not const, an index past the
  // end would add null elements instead of failing.
  ASSERT_EQ(json["findings"].size(), 2u);
  EXPECT_EQ(json["findings"][0]["rule"], "target-no-backslash");
  EXPECT_EQ(json["findings"][0]["line"], 4);
  EXPECT_EQ(json["findings"][0]["column"], 12);
  EXPECT_EQ(json["findings"][1]["rule"], "copy-mode-invalid");
  EXPECT_EQ(json["findings"][1]["severity"], "error");
  EXPECT_EQ(json["findings"][1]["message"], "copy mode '7' is not 0, 1, 2 or 3");

  // Takes the list's path relative to a root, the root itself and the exit code. The checks below
  // show the backslash turned into a slash, and the root made into a file URI that ends in a
  // slash, as a base needs for a relative path to be resolved below it.
  nlohmann::json sarif =
      nlohmann::json::parse(customcheck::tool::FormatSarif(report, "pkg\\list.ini", {"/home/author", 1}));
  EXPECT_EQ(sarif["version"], "2.1.0");
  const nlohmann::json& run = sarif["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "customcheck");
  ASSERT_EQ(run["results"].size(), 2u);
  const nlohmann::json& result = run["results"][1];
  EXPECT_EQ(result["ruleId"], "copy-mode-invalid");
  EXPECT_EQ(result["level"], "error");
  // ruleIndex points into the driver's list of rules. Looking the entry up and comparing its id
  // makes sure that index and ruleId name the same rule.
  EXPECT_EQ(run["tool"]["driver"]["rules"][result["ruleIndex"].get<int>()]["id"], "copy-mode-invalid");
  const nlohmann::json& location = result["locations"][0]["physicalLocation"];
  EXPECT_EQ(location["artifactLocation"]["uri"], "pkg/list.ini");
  EXPECT_EQ(location["artifactLocation"]["uriBaseId"], "%SRCROOT%");
  EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file:///home/author/");
  // The run counts as successful even though the exit code is 1: the check did its work, and the
  // rejected list is its result.
  EXPECT_EQ(run["invocations"][0]["executionSuccessful"], true);
  EXPECT_EQ(run["invocations"][0]["exitCode"], 1);
  EXPECT_EQ(location["region"]["startLine"], 5);
  EXPECT_EQ(location["region"]["startColumn"], 14);
}

TEST(CheckFormat, TextLinesOmitWhatIsZero) {
  CheckReport report;
  // A report filled by hand, in the order line, column, severity, message, rule. The three
  // findings cover each level of place: none, a line alone, and a line with a column. The rule 'r'
  // will do, as the formatters print what they are given.
  report.findings = {{0, 0, kError, "about the file", "r"}, {7, 0, kWarning, "about a line", "r"},
                     {12, 7, kError, "here", "r"}};
  EXPECT_EQ(FormatText(report, "pkg/list.ini"),
            "pkg/list.ini: error: about the file\npkg/list.ini:7: warning: about a line\n"
            "pkg/list.ini:12:7: error: here\n");
  // A report without findings gives no text at all, not even a line that says so.
  EXPECT_EQ(FormatText(CheckReport{}, "list.ini"), "");
  // A finding about the whole file has no place in JSON, rather than a line 0.
  nlohmann::json json = nlohmann::json::parse(FormatJson(report, "pkg/list.ini"));
  EXPECT_FALSE(json["findings"][0].contains("line"));
  EXPECT_FALSE(json["findings"][1].contains("column"));
  EXPECT_EQ(json["findings"][2]["column"], 7);
}

TEST(CheckFormat, JsonIsValidUtf8WhateverTheListHolds) {
  CheckReport report;
  // Nothing works out the verdict for a report made by hand, so it is set here to match findings
  // that are only warnings.
  report.accepted = true;
  // The NUL is joined on as a character, since a literal handed over as a pointer would end at it.
  // The third message holds the ways UTF-8 can be wrong: a continuation byte alone, a lead byte
  // before '(', a surrogate, the byte 0xFF, a sequence cut short, and overlong forms of three and
  // four bytes.
  report.findings = {
      {0, 0, kWarning, std::string("quote \" backslash \\ tab\t nul ") + '\0' + " del\x7F", "r"},
      {3, 7, kWarning, "valid \xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "r"},
      {4, 0, kWarning, "invalid \x80|\xC3(|\xED\xA0\x80|\xFF|\xE2\x82|\xE0\x80\xAF|\xF0\x8F\xBF\xBF", "r"}};
  // The file's name has backslashes and quotes of its own, because it has to be escaped just as
  // the messages are.
  std::string text = FormatJson(report, "C:\\pkg\\\"list\".ini");
  nlohmann::json json = nlohmann::json::parse(text);  // throws on invalid UTF-8
  EXPECT_EQ(json["file"], "C:\\pkg\\\"list\".ini");
  EXPECT_EQ(json["findings"][0]["message"], std::string("quote \" backslash \\ tab\t nul ") + '\0' + " del\x7F");
  // Valid sequences of two, three and four bytes come back unchanged. Only bytes that are not part
  // of one are converted, each by itself: 0x80 becomes C2 80, and 0xC3 before '(' becomes C3 83
  // with the bracket kept.
  EXPECT_EQ(json["findings"][1]["message"], "valid \xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E");
  // A byte that starts no UTF-8 sequence stands for the character of its value.
  EXPECT_EQ(json["findings"][2]["message"],
            "invalid \xC2\x80|\xC3\x83(|\xC3\xAD\xC2\xA0\xC2\x80|\xC3\xBF|\xC3\xA2\xC2\x82|\xC3\xA0\xC2\x80\xC2\xAF|"
            "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF");
}

}  // namespace
