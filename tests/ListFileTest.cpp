// The list file: the field splitter, the number rule, both sections' rows, terminators and limits, the
// worked example through the platform's profile reader, and failures while a section is loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ListFile.h"
#include "TestMachine.h"

using namespace customcheck;

namespace {

// A section block as the profile reader leaves it: NUL-terminated lines, then one more NUL.
struct SectionData {
  // The count is taken before the closing NUL is added, so it covers each line with its own NUL
  // but not the last one. Lines "a" and "bc" give six bytes and a count of 5; an empty list gives
  // a single NUL and a count of 0.
  explicit SectionData(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) text += line + '\0';
    count = static_cast<std::uint32_t>(text.size());
    text += '\0';
  }
  std::string text;
  std::uint32_t count = 0;
};

// Runs the registry reader over a block built in memory, with no file involved. The rows land in
// the global CustomRegList, which the tests inspect after the call; the return value is 1 for an
// accepted list and 0 for a refused one.
int ReadReg(const std::vector<std::string>& lines) {
  SectionData data(lines);
  return ReadCustomRegSection(data.text.data(), data.count);
}

// The same for the file section, whose rows land in the global CustomFileList.
int ReadFiles(const std::vector<std::string>& lines) {
  SectionData data(lines);
  return ReadCustomFileSection(data.text.data(), data.count);
}

// Splitting cuts the row in place, so it works on a private copy, and each field is copied out
// before that copy goes away. An empty row is still a valid pointer, to its terminating NUL.
std::vector<std::string> Split(const std::string& row, const char* delimiters) {
  std::string copy = row;
  FieldSplitter splitter(&copy[0], delimiters);
  std::vector<std::string> fields;
  while (char* field = splitter.Next()) fields.push_back(field);
  return fields;
}

TEST(FieldSplitter, SplitsAsTheMultibyteTokenizer) {
  using Fields = std::vector<std::string>;
  EXPECT_EQ(Split("a,b,c", ","), (Fields{"a", "b", "c"}));
  // A run of delimiters counts as one, and those at either end yield nothing, so a field is never
  // empty. A column left blank therefore shifts the later ones to the left.
  EXPECT_EQ(Split(",,a,,b,", ","), (Fields{"a", "b"}));
  // Only the listed characters separate. With a comma alone, blanks stay part of the field, which
  // the registry section depends on.
  EXPECT_EQ(Split(" a , b ", ","), (Fields{" a ", " b "}));
  EXPECT_EQ(Split(",layout.ini,,\\layout.ini 2", " ,\t"), (Fields{"layout.ini", "\\layout.ini", "2"}));
  EXPECT_EQ(Split(" \t, x\t\t y ,z", " ,\t"), (Fields{"x", "y", "z"}));
  EXPECT_EQ(Split("", ","), Fields{});
  EXPECT_EQ(Split(",,,", ","), Fields{});
}

// The lead byte test is replaced so that 0x81 counts as a lead byte whatever code page the machine
// uses.
TEST(FieldSplitter, LeadByteTakesItsTrailByte) {
  support::Seam seam;
  seam.Replace<&platform::Operations::IsDBCSLeadByte>([](unsigned char byte) { return byte == 0x81; });
  using Fields = std::vector<std::string>;
  // The first comma follows 0x81 and so is its trail byte, not a delimiter; the split happens at
  // the second comma.
  EXPECT_EQ(Split("\x81,x,y", ","), (Fields{"\x81,x", "y"}));
  EXPECT_EQ(Split("a\x81\x40,b", ","), (Fields{"a\x81\x40", "b"}));
  // A stray lead byte at the end of the row takes nothing past the row's end.
  EXPECT_EQ(Split("ab\x81", ","), (Fields{"ab\x81"}));
  EXPECT_EQ(Split("x,\x81", ","), (Fields{"x", "\x81"}));
}

// Leading blanks and tabs are skipped, one sign is accepted, and digits are read up to the first
// other character. Text without digits at that point gives 0, so "0x10" stops at the x and "+-3"
// at the second sign. Values outside the 32-bit range clamp to the nearest limit instead of
// wrapping.
TEST(ParseNumber, ConvertsAndClamps) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{"30", 30},          {"   30", 30},       {"\t 30", 30},
                        {"+5", 5},           {"-1", -1},         {"12abc", 12},
                        {"abc", 0},          {"0x10", 0},        {"", 0},
                        {"-", 0},            {"+-3", 0},         {"2147483647", 2147483647},
                        {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
                        {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
                        {"-99999999999999999999", INT32_MIN}, {"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(CustomRegSection, FormatRules) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int result;
  };
  const Case cases[] = {
      {"one value and the terminator", {"K,V,0,0,1", "0,0,0,0,0"}, 1},
      {"rows without a terminator", {"K,V,0,0,1", "K,W,0,0,2"}, 0},
      {"terminator first", {"0,0,0,0,0"}, 1},
      {"rows after the terminator are never read", {"0,0,0,0,0", "broken", ",,,"}, 1},
      {"terminator text alone", {"0"}, 0},
      {"terminator without all fields", {"K,V,0,0,1", "0,0,0,0"}, 0},
      {"a first field that only begins with 0 is a row", {"0K,V,0,0,1", "broken"}, 0},
      {"a first field 0 after a delimiter is the terminator", {",0,0,0,0,0", "broken"}, 1},
      {"four fields", {"K,V,0,0", "0,0,0,0,0"}, 0},
      {"doubled comma leaves four fields", {"K,V,,0,1", "0,0,0,0,0"}, 0},
      {"fields of blanks only are fields", {" , , , , ", "0,0,0,0,0"}, 1},
      {"more than five fields", {"K,V,1,0,Hello, world", "0,0,0,0,0"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadReg(c.lines), c.result) << c.name;
}

TEST(CustomRegSection, EmptySectionIsTheTerminatorAlone) {
  // The table is global and keeps earlier contents, so stale names are planted to prove that the
  // call itself writes the terminator into entry 0.
  std::strcpy(CustomRegList[0].subKey, "stale");
  std::strcpy(CustomRegList[0].valueName, "stale");
  ASSERT_EQ(ReadCustomRegSection("\0", 0), 1);
  EXPECT_STREQ(CustomRegList[0].subKey, "0");
  EXPECT_STREQ(CustomRegList[0].valueName, "0");
}

TEST(CustomRegSection, KindAndValue) {
  // The third field is compared as text, not as a number: exactly "0" makes a number row, while
  // "1", "00" and " 0" all make a text row.
  ASSERT_EQ(ReadReg({"K,N,0,0, -1", "K,T,1,0,42", "K,Z,00,0,7", "K,S, 0,0,7", "K,C,1,0,Hello, world",
                     "0,Last,0,0,7"}),
            1);
  EXPECT_EQ(CustomRegList[0].isText, 0);
  // The blank in " -1" survives the comma split and is skipped by the number rule.
  EXPECT_EQ(CustomRegList[0].dwordValue, -1);
  for (int i : {1, 2, 3}) EXPECT_EQ(CustomRegList[i].isText, 1) << i;
  EXPECT_STREQ(CustomRegList[1].textValue, "42");
  EXPECT_STREQ(CustomRegList[2].textValue, "7");
  // The text value ends at the next comma, so " world" is a sixth field and is dropped.
  EXPECT_STREQ(CustomRegList[4].textValue, "Hello");
  // The terminator row is stored like any other row, with its own value name.
  EXPECT_STREQ(CustomRegList[5].subKey, "0");
  // The first field alone marks the terminator; the value name beside it can be anything.
  EXPECT_STREQ(CustomRegList[5].valueName, "Last");
  EXPECT_EQ(CustomRegList[5].dwordValue, 7);
}

TEST(CustomFileSection, FormatRules) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int result;
  };
  const Case cases[] = {
      {"empty section", {}, 0},
      {"rows without a terminator", {"a.dll \\a.dll 0"}, 1},
      {"terminator row", {"a.dll \\a.dll 1", "0 0 0"}, 1},
      {"rows after the terminator are never read", {"0,0,3", "x"}, 1},
      {"terminator text alone", {"0"}, 0},
      {"terminator with copy mode 5", {"0 0 5"}, 0},
      {"a first field that only begins with 0 is a row", {"0abc.dll \\0abc.dll 1", "x"}, 0},
      {"a first field 0 after blanks is the terminator", {" \t0 0 0", "x"}, 1},
      {"two fields", {"a.dll \\a.dll"}, 0},
      {"mixed delimiters", {" \t,a.dll,\t\\a.dll , 2"}, 1},
      {"copy mode 4", {"a \\a 4"}, 0},
      {"copy mode 01", {"a \\a 01"}, 0},
      {"copy mode x", {"a \\a x"}, 0},
      {"fourth field ignored", {"a \\a 3 extra"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFiles(c.lines), c.result) << c.name;
}

// Names are stored before the copy mode is checked, so a refused read still leaves its mark on the
// table. Callers must go by the result, not by the contents.
TEST(CustomFileSection, AppendsTheTerminatorAndKeepsNamesOfARejectedMode) {
  ASSERT_EQ(ReadFiles({"a.dll \\a.dll 0", "b.dll \\b.dll 3"}), 1);
  // Two rows were read, so the appended terminator takes index 2.
  EXPECT_STREQ(CustomFileList[2].sourceName, "0");
  EXPECT_STREQ(CustomFileList[2].targetName, "0");
  EXPECT_EQ(CustomFileList[1].copyMode, MODE_OVERWRITE_READONLY);

  ASSERT_EQ(ReadFiles({"a.dll \\a.dll 0", "c.dll \\c.dll 9"}), 0);
  EXPECT_STREQ(CustomFileList[1].sourceName, "c.dll");
  EXPECT_STREQ(CustomFileList[1].targetName, "\\c.dll");
}

std::vector<std::string> Rows(int count, const std::string& row) { return std::vector<std::string>(count, row); }

TEST(ListLimits, RowsFieldsAndTables) {
  std::string field259(259, 'f');
  std::string field260(260, 'f');
  std::vector<std::string> terminator = {"0,0,0,0,0"};
  // The rows are taken by value, so the terminator is added to a copy and the caller's list stays
  // as it was.
  auto withTerminator = [&](std::vector<std::string> rows) {
    rows.push_back(terminator[0]);
    return rows;
  };
  // Rows as long as their line buffers allow, and one character more.
  std::string reg999 = "K,V,1,0," + std::string(991, 'v');
  std::string reg1000 = reg999 + "v";
  ASSERT_EQ(reg999.size(), 999u);
  // The parts add up to 259 + 1 + 259 + 2 + 258 = 779 characters. The trailing blanks are
  // delimiters, so the row still has three valid fields, and one more blank changes nothing but
  // the row length.
  std::string file779 = std::string(259, 's') + " " + std::string(259, 't') + " 0" + std::string(258, ' ');
  std::string file780 = file779 + " ";
  ASSERT_EQ(file779.size(), 779u);

  EXPECT_EQ(ReadReg(withTerminator({"K,V,1,0," + field259})), 1);
  EXPECT_EQ(ReadReg(withTerminator({"K,V,1,0," + field260})), 0);
  EXPECT_EQ(ReadReg(withTerminator({field260 + ",V,1,0,x"})), 0);
  // The sixth field is 301 characters long, beyond the field limit, yet the row passes because
  // splitting ends after the fifth.
  EXPECT_EQ(ReadReg(withTerminator({"K,V,1,0,x,y" + std::string(300, 'z')})), 1) << "only read fields count";
  EXPECT_EQ(ReadReg(withTerminator({reg1000})), 0);
  EXPECT_EQ(ReadFiles({file779}), 1);
  EXPECT_EQ(ReadFiles({file780}), 0);
  EXPECT_EQ(ReadFiles({field260 + " \\t 0"}), 0);

  // The table holds 32 entries, terminator included: 31 rows put it at index 31, and 32 rows leave
  // no entry for it.
  EXPECT_EQ(ReadReg(withTerminator(Rows(31, "K,V,0,0,1"))), 1);
  EXPECT_STREQ(CustomRegList[31].subKey, "0");
  EXPECT_EQ(ReadReg(withTerminator(Rows(32, "K,V,0,0,1"))), 0);

  EXPECT_EQ(ReadFiles(Rows(31, "a \\a 1")), 1);
  EXPECT_STREQ(CustomFileList[31].sourceName, "0");
  EXPECT_EQ(ReadFiles(Rows(32, "a \\a 1")), 0) << "no room for the appended terminator";
  // A terminator written in the list takes the last entry itself, so 32 rows fit and nothing needs
  // to be appended.
  std::vector<std::string> thirtyTwo = Rows(31, "a \\a 1");
  thirtyTwo.push_back("0 0 1");
  EXPECT_EQ(ReadFiles(thirtyTwo), 1);
  thirtyTwo.push_back("0 0 1");
  thirtyTwo.insert(thirtyTwo.begin(), "a \\a 1");
  // The list now has 32 ordinary rows before its first terminator, which would need a 33rd entry.
  EXPECT_EQ(ReadFiles(thirtyTwo), 0);
}

// Fields are numbered from 1 and columns from 0. For a field that is present but refused, the
// column is where that field starts.
TEST(ListLimits, ARowIsRefusedWithWhereTheProblemLies) {
  CustomRegEntry reg = {};
  // A missing field lies at the row's end, measured before splitting cut the row at its delimiters.
  RowResult missing = ParseRegRow("K,V,0,,", 7, &reg);
  EXPECT_EQ(missing.error, RowError::kFieldMissing);
  EXPECT_EQ(missing.field, 4);
  EXPECT_EQ(missing.column, 7u);
  CustomFileEntry file = {};
  RowResult missingMode = ParseFileRow("a \\a , ,", 8, &file);
  EXPECT_EQ(missingMode.error, RowError::kFieldMissing);
  EXPECT_EQ(missingMode.field, 3);
  EXPECT_EQ(missingMode.column, 8u);
  std::string longValue = "K,V,1,0," + std::string(260, 'x');
  RowResult tooLong = ParseRegRow(longValue.c_str(), longValue.size(), &reg);
  EXPECT_EQ(tooLong.error, RowError::kFieldTooLong);
  EXPECT_EQ(tooLong.field, 5);
  // The prefix "K,V,1,0," takes columns 0 to 7, so the fifth field begins at 8.
  EXPECT_EQ(tooLong.column, 8u);
  RowResult mode = ParseFileRow("a  \\a  7", 8, &file);
  EXPECT_EQ(mode.error, RowError::kBadCopyMode);
  EXPECT_EQ(mode.column, 7u);
}

// The base class supplies the list file, the package path, the platform seam and the recorded
// messages that the tests below use.
class ListFileOnDisk : public support::TestMachine {};

// The row after the registry terminator must not reach the table. The file section has no
// terminator and mixes its delimiters, so it also exercises the appended entry.
constexpr char kWorkedExample[] =
    "[CUSTOMREG]\n"
    "Options,RetryCount,0,0,3\n"
    "Options,Display Name,1,0,Front tray\n"
    "Options,Mask,0,x, -1\n"
    "0,0,0,0,0\n"
    "Never,read,1,0,after the terminator\n"
    "\n"
    "[CUSTOMFILES]\n"
    "filter.dll,\\filter.dll,0\n"
    "help.chm , \\help.chm , 1\n"
    ",layout.ini,,\\layout.ini 2\n"
    "setup.dat \\setup.dat 3\n";

TEST_F(ListFileOnDisk, WorkedExampleFillsBothTables) {
  WriteList(kWorkedExample);
  std::string path = PackagePath("list.ini");
  ASSERT_EQ(GetCustomRegList(path.c_str()), 1);
  struct Reg {
    const char* subKey;
    const char* valueName;
    int isText;
    int dwordValue;
    const char* textValue;
  };
  const Reg reg[] = {{"Options", "RetryCount", 0, 3, nullptr},
                     {"Options", "Display Name", 1, 0, "Front tray"},
                     {"Options", "Mask", 0, -1, nullptr},
                     {"0", "0", 0, 0, nullptr}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(CustomRegList[i].subKey, reg[i].subKey) << i;
    EXPECT_STREQ(CustomRegList[i].valueName, reg[i].valueName) << i;
    EXPECT_EQ(CustomRegList[i].isText, reg[i].isText) << i;
    // Only the member that isText selects is compared; the other column in the expected table is a
    // placeholder.
    if (reg[i].isText) {
      EXPECT_STREQ(CustomRegList[i].textValue, reg[i].textValue) << i;
    } else {
      EXPECT_EQ(CustomRegList[i].dwordValue, reg[i].dwordValue) << i;
    }
  }
  // The signed -1 has the same bits as the largest unsigned 32-bit value.
  EXPECT_EQ(static_cast<std::uint32_t>(CustomRegList[2].dwordValue), 0xFFFFFFFFu);

  ASSERT_EQ(GetCustomFileList(path.c_str()), 1);
  struct File {
    const char* sourceName;
    const char* targetName;
    int copyMode;
  };
  const File files[] = {{"filter.dll", "\\filter.dll", MODE_UPDATE},
                        {"help.chm", "\\help.chm", MODE_OVERWRITE},
                        {"layout.ini", "\\layout.ini", MODE_KEEP_EXISTING},
                        {"setup.dat", "\\setup.dat", MODE_OVERWRITE_READONLY}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(CustomFileList[i].sourceName, files[i].sourceName) << i;
    EXPECT_STREQ(CustomFileList[i].targetName, files[i].targetName) << i;
    EXPECT_EQ(CustomFileList[i].copyMode, files[i].copyMode) << i;
  }
  // The section has no "0" row of its own, so this entry after the four files was appended by the
  // reader.
  EXPECT_STREQ(CustomFileList[4].sourceName, "0");
  EXPECT_STREQ(CustomFileList[4].targetName, "0");
}

// A missing section reads as an empty one, which is a valid registry list but not a valid file
// list.
TEST_F(ListFileOnDisk, MissingSectionsAndMissingFile) {
  WriteList("[OTHER]\nx=1\n");
  std::string path = PackagePath("list.ini");
  EXPECT_EQ(GetCustomRegList(path.c_str()), 1);
  EXPECT_EQ(GetCustomFileList(path.c_str()), 0);
  std::string missing = PackagePath("missing.ini");
  EXPECT_EQ(GetCustomRegList(missing.c_str()), 0) << "a list file that cannot be opened is not an empty list";
}

TEST_F(ListFileOnDisk, LoadFailuresAreNeverReadAsAShorterList) {
  WriteList(kWorkedExample);
  std::string path = PackagePath("list.ini");
  using Ops = platform::Operations;
  auto allocations = std::make_shared<int>(0);
  auto frees = std::make_shared<int>(0);
  auto countBlocks = [&] {
    seam.Replace<&Ops::GlobalAlloc>([allocations](platform::Dword flags, std::size_t bytes) {
      platform::MemoryHandle block = support::Hook<&Ops::GlobalAlloc>::CallDefault(flags, bytes);
      if (block != nullptr) ++*allocations;
      return block;
    });
    seam.Replace<&Ops::GlobalFree>([frees](platform::MemoryHandle block) {
      ++*frees;
      return support::Hook<&Ops::GlobalFree>::CallDefault(block);
    });
  };

  seam.FailCall<&Ops::CreateFile>(1, platform::kErrorAccessDenied);
  EXPECT_EQ(GetCustomRegList(path.c_str()), 0);
  seam.Restore<&Ops::CreateFile>();

  seam.Replace<&Ops::GetFileSize>([](platform::FileHandle, platform::Dword*) { return platform::kInvalidFileSize; });
  EXPECT_EQ(GetCustomFileList(path.c_str()), 0);
  seam.Restore<&Ops::GetFileSize>();

  seam.FailCall<&Ops::GlobalAlloc>(1, platform::kErrorNotEnoughMemory);
  EXPECT_EQ(GetCustomRegList(path.c_str()), 0);
  seam.Restore<&Ops::GlobalAlloc>();

  countBlocks();
  seam.FailCall<&Ops::GlobalLock>(1, platform::kErrorInvalidHandle);
  EXPECT_EQ(GetCustomRegList(path.c_str()), 0);
  EXPECT_EQ(*allocations, 1);
  EXPECT_EQ(*frees, 1) << "the block is freed on every way out";
  seam.Restore<&Ops::GlobalLock>();

  // A reader that cuts the section returns capacity - 2: never a list.
  countBlocks();
  seam.Replace<&Ops::GetPrivateProfileSection>(
      [](const char*, char* buffer, platform::Dword capacity, const char*) {
        std::memset(buffer, 0, capacity);
        std::memcpy(buffer, "0,0,0,0,0", 9);
        return capacity - 2;
      });
  EXPECT_EQ(GetCustomRegList(path.c_str()), 0);
  EXPECT_EQ(GetCustomFileList(path.c_str()), 0);
  EXPECT_EQ(*allocations, 3);
  EXPECT_EQ(*frees, 3);
  EXPECT_TRUE(messages.texts().empty()) << "format and load errors show no message";
}

// A list that another process holds for a moment (another setup reading it, a program locking it) is waited
// for, boundedly; a profile read that fails is never a missing or empty section, and only a missing section
// (last error 0, or 2 as Windows is documented to leave it) reads as one.
TEST_F(ListFileOnDisk, AListHeldElsewhereIsWaitedForAndAFailedReadIsNeverAnEmptySection) {
  WriteList(kWorkedExample);
  std::string path = PackagePath("list.ini");
  using Ops = platform::Operations;
  auto slept = std::make_shared<platform::Dword>(0);
  seam.Replace<&Ops::Sleep>([slept](platform::Dword milliseconds) { *slept += milliseconds; });
  constexpr int kAlways = 1000000;
  struct Case {
    const char* what;
    bool profile;  // the profile read fails, else the size query's open
    platform::Dword code;
    int failures;
    int read;      // GetCustomRegList's result
    bool waits;
  };
  const Case cases[] = {
      {"read held for a moment", true, platform::kErrorSharingViolation, 3, 1, true},
      {"read locked for a moment", true, platform::kErrorLockViolation, 2, 1, true},
      {"read held for good", true, platform::kErrorSharingViolation, kAlways, 0, true},
      {"read fails", true, platform::kErrorReadFault, 1, 0, false},
      {"read refused", true, platform::kErrorAccessDenied, 1, 0, false},
      {"open held for a moment", false, platform::kErrorSharingViolation, 2, 1, true},
      {"open held for good", false, platform::kErrorSharingViolation, kAlways, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *slept = 0;
    traces.Clear();
    std::memset(CustomRegList, 0, sizeof CustomRegList);
    if (c.profile) {
      seam.FailCall<&Ops::GetPrivateProfileSection>(1, c.code, c.failures);
    } else {
      seam.FailCall<&Ops::CreateFile>(1, c.code, c.failures);
    }
    EXPECT_EQ(GetCustomRegList(path.c_str()), c.read);
    if (c.read == 1) {
      EXPECT_STREQ(CustomRegList[0].valueName, "RetryCount") << "the section itself, not an empty one";
    } else {
      EXPECT_TRUE(traces.Contains(c.profile ? "the list file cannot be read" : "cannot be opened to take its size"));
    }
    EXPECT_EQ(*slept > 0, c.waits);
    EXPECT_LE(*slept, kListWaitMilliseconds) << "the wait has its bound";
    if (c.failures == kAlways) {
      EXPECT_EQ(*slept, kListWaitMilliseconds);
    }
    seam.Restore<&Ops::GetPrivateProfileSection>();
    seam.Restore<&Ops::CreateFile>();
  }

  // A section the file does not have: the reader's 0 with the last error 0, or 2 (file not found) for the file
  // that was opened a moment before.
  for (platform::Dword code : {platform::kErrorSuccess, platform::kErrorFileNotFound}) {
    SCOPED_TRACE(code);
    seam.Replace<&Ops::GetPrivateProfileSection>([code](const char*, char* buffer, platform::Dword, const char*) {
      buffer[0] = buffer[1] = '\0';
      platform::Defaults().SetLastError(code);
      return platform::Dword{0};
    });
    EXPECT_EQ(GetCustomRegList(path.c_str()), 1) << "a missing CUSTOMREG is the terminator alone";
    EXPECT_STREQ(CustomRegList[0].subKey, LIST_TERMINATOR);
    EXPECT_EQ(GetCustomFileList(path.c_str()), 0);
  }
  seam.Restore<&Ops::GetPrivateProfileSection>();

  // The size query shares reads, so that two readers at once never keep each other out.
  auto shares = std::make_shared<std::vector<platform::Dword>>();
  seam.Replace<&Ops::CreateFile>([shares](const char* file, platform::Dword access, platform::Dword share,
                                          platform::Dword disposition, platform::Dword flags) {
    shares->push_back(share);
    return support::Hook<&Ops::CreateFile>::CallDefault(file, access, share, disposition, flags);
  });
  EXPECT_EQ(GetCustomFileList(path.c_str()), 1);
  EXPECT_EQ(*shares, std::vector<platform::Dword>{platform::kFileShareRead});
}

// Held by another open file, as another process holds it: one that shares reads lets the readers through, one
// that shares nothing keeps them out after the bounded wait, and the export then fails at CUSTOMREG (3) with
// nothing written, never with 0.
TEST_F(ListFileOnDisk, AListHeldByAnotherReaderIsReadAndOneHeldForGoodIsNeverAnEmptyList) {
  WriteList("[CUSTOMREG]\nOptions,Held,0,0,7\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  auto slept = std::make_shared<platform::Dword>(0);
  seam.Replace<&platform::Operations::Sleep>([slept](platform::Dword milliseconds) { *slept += milliseconds; });
  const std::string key = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options";
  {
    support::InUse reader(PackagePath("list.ini"), support::InUse::How::kSharingReads);
    ASSERT_TRUE(reader.held());
    EXPECT_EQ(CallExport(), CFC_SUCCESS);
    EXPECT_EQ(*slept, 0u);
    EXPECT_TRUE(support::ReadRegistryValue(key, "Held").found);
  }
  FreshMachine();
  WriteList("[CUSTOMREG]\nOptions,Held,0,0,7\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  {
    support::InUse exclusive(PackagePath("list.ini"), support::InUse::How::kSharingNothing);
    ASSERT_TRUE(exclusive.held());
    EXPECT_EQ(CallExport(), CFC_REGLIST_FORMAT);
    EXPECT_EQ(*slept, kListWaitMilliseconds);
    EXPECT_FALSE(support::ReadRegistryValue(key, "Held").found);
  }
  EXPECT_EQ(CallExport(), CFC_SUCCESS) << "once it is let go";
}

// The profile reader returns capacity - 2 when it cuts a section; any smaller count, capacity - 3 included, is a
// whole section and a list.
TEST_F(ListFileOnDisk, OnlyCapacityLessTwoMeansACutSection) {
  WriteList(kWorkedExample);
  std::string path = PackagePath("list.ini");
  auto below = std::make_shared<platform::Dword>(0);
  // The terminator row first, then one long row after it, up to the count asked for.
  seam.Replace<&platform::Operations::GetPrivateProfileSection>(
      [below](const char* section, char* buffer, platform::Dword capacity, const char*) {
        platform::Dword count = capacity - *below;
        std::memset(buffer, 0, capacity);
        // With a capacity of 500 and a distance of 3, the count is 497: 496 characters at indexes
        // 0 to 495, then a NUL as the last counted byte.
        std::memset(buffer, 'x', count - 1);
        const char* terminator = std::strcmp(section, kRegSection) == 0 ? "0,0,0,0,0" : "0 0 0";
        // The terminator is copied with its NUL, which splits the filler into a first valid row
        // and a long second row that would be refused if it were read.
        std::memcpy(buffer, terminator, std::strlen(terminator) + 1);
        return count;
      });
  // The hook reads the shared distance at call time, so it is installed once and serves both
  // rounds.
  for (const auto& [distance, result] : {std::pair<platform::Dword, int>{3, 1}, {2, 0}}) {
    *below = distance;
    EXPECT_EQ(GetCustomRegList(path.c_str()), result) << "capacity - " << distance;
    EXPECT_EQ(GetCustomFileList(path.c_str()), result) << "capacity - " << distance;
  }
}

TEST_F(ListFileOnDisk, TheBlockIsTheFileSizePlus100) {
  WriteList(kWorkedExample);
  std::string path = PackagePath("list.ini");
  auto capacity = std::make_shared<platform::Dword>(0);
  // The hook records the size it is given and then calls the default reader, so the load still
  // succeeds on the real section.
  seam.Replace<&platform::Operations::GetPrivateProfileSection>(
      [capacity](const char* section, char* buffer, platform::Dword size, const char* file) {
        *capacity = size;
        return support::Hook<&platform::Operations::GetPrivateProfileSection>::CallDefault(section, buffer, size,
                                                                                          file);
      });
  ASSERT_EQ(GetCustomRegList(path.c_str()), 1);
  EXPECT_EQ(*capacity, std::strlen(kWorkedExample) + 100);
}

}  // namespace
