// The inspection interface (platform/Machine.h) on both machines: what the library does is what the host and
// the tests read back, a file held in use is seen as in use, and a time reads as its calendar date; and the
// spooler's answer that the machine's places rest on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseFold.h"
#include "FileTime.h"
#include "Machine.h"
#include "TestMachine.h"

namespace {

namespace machine = platform::machine;
using platform::Defaults;

// Adds nothing to TestMachine. TEST_F takes the suite's name from its fixture class, so this
// subclass is what puts these tests under "Machine". The driver directory helpers are inherited.
class Machine : public support::TestMachine {};

// The size of the driver directory's path is told on success and, the one out argument that a failure
// defines, when the buffer is too small (measured under Wine).
TEST_F(Machine, TheDriverDirectoryAsTheSpoolerTellsIt) {
  char buffer[platform::kPathChars] = {};
  platform::Dword needed = 0;
  ASSERT_TRUE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(machine::DriverDirectory(), buffer);
  // The size counts the terminating zero, so a path of 40 characters is told as 41.
  const platform::Dword size = static_cast<platform::Dword>(std::string(buffer).size() + 1);
  EXPECT_EQ(needed, size);
  // No buffer at all, one far too short, and one short by just the terminating zero: the last
  // catches a size check that forgets the zero.
  for (platform::Dword capacity : {platform::Dword{0}, platform::Dword{5}, size - 1}) {
    // Cleared each round, or the right size left by the call before would hide a failure that sets
    // nothing.
    needed = 0;
    EXPECT_FALSE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, capacity == 0 ? nullptr : buffer,
                                                      capacity, &needed));
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInsufficientBuffer) << capacity;
    EXPECT_EQ(needed, size) << capacity;
  }
}

TEST_F(Machine, AFileHeldIsInUseUntilItIsLetGo) {
  support::WriteFile(DriverPath("held.dll"), "old");
  const std::string path = DriverDir() + "\\held.dll";
  EXPECT_FALSE(machine::InUse(path));
  {
    // The hold lasts as long as this object, so the inner block's end must come before the file is
    // asked about again.
    machine::FileHold hold(DriverPath("held.dll"));
    ASSERT_TRUE(hold.held());
    EXPECT_TRUE(machine::InUse(path));
    EXPECT_TRUE(machine::InUse(DriverDir() + "\\HELD.DLL")) << "found as the library finds a name";
  }
  EXPECT_FALSE(machine::InUse(path));
  // A file that is not there counts as not in use, not as an error.
  EXPECT_FALSE(machine::InUse(DriverDir() + "\\missing.dll"));
}

TEST_F(Machine, TheDriverDirectoryIsListedByNameWithWhatStandsThere) {
  // Written in reverse order, so that a listing in order of creation would fail the comparison of
  // names below.
  support::WriteFile(DriverPath("b.dll"), "12345");
  support::WriteFile(DriverPath("a.dll"), "1");
  support::SetReadOnly(DriverPath("a.dll"), true);
  support::SetLastWriteTime(DriverPath("b.dll"), 133500000000000000ULL);
  std::vector<std::string> names;
  // These checks run only for entries that are listed; the comparison of the whole list after the
  // loop is what proves that each branch was reached.
  for (const machine::Entry& entry : machine::ListDirectory(support::TestMachine::DriverDir())) {
    if (entry.name == "a.dll") {
      EXPECT_TRUE(entry.readOnly);
      EXPECT_EQ(entry.size, 1u);
    } else if (entry.name == "b.dll") {
      EXPECT_FALSE(entry.readOnly);
      EXPECT_EQ(entry.size, 5u);
      EXPECT_EQ(entry.lastWrite, 133500000000000000ULL);
    } else if (entry.name == "3") {
      EXPECT_TRUE(entry.directory) << "the spooler's own";
    }
    names.push_back(entry.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"3", "a.dll", "b.dll"}));
  EXPECT_TRUE(machine::SamePath(DriverDir() + "\\a.dll", DriverDir() + "/A.DLL"));
  EXPECT_FALSE(machine::SamePath(DriverDir() + "\\a.dll", DriverDir() + "\\b.dll"));
}

TEST_F(Machine, ValuesAndKeysReadAsTheLibraryWroteThem) {
  const std::string base = "SOFTWARE\\Ostravel\\Merrowin";
  platform::RegistryKey key = nullptr;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), (base + "\\Sub").c_str(), &key), 0);
  // The number 3 as a little-endian DWORD, lowest byte first.
  const unsigned char number[] = {3, 0, 0, 0};
  ASSERT_EQ(Defaults().RegSetValueEx(key, "Count", 0, platform::kRegDword, number, 4), 0);
  // The length 4 leaves out the terminating zero, and the value is expected back as the bare
  // "tray".
  ASSERT_EQ(Defaults().RegSetValueEx(key, "Name", 0, platform::kRegSz,
                                     reinterpret_cast<const unsigned char*>("tray"), 4),
            0);
  Defaults().RegCloseKey(key);

  std::vector<machine::Value> values;
  // The answers keep the order of the questions. "count" finds "Count", and "Name" asked of the
  // base key is not found in Sub below it; a missing value still leaves the call's result at 0.
  ASSERT_EQ(
      machine::ReadValues({{base + "\\Sub", "count"}, {base + "\\\\Sub\\", "Name"}, {base, "Name"}}, &values), 0u);
  ASSERT_EQ(values.size(), 3u);
  // The explicit length keeps the three zero bytes; built from the literal alone, the string would
  // end after the first byte.
  EXPECT_EQ(values[0], (machine::Value{true, platform::kRegDword, std::string("\3\0\0\0", 4)}));
  EXPECT_EQ(values[1], (machine::Value{true, platform::kRegSz, "tray"})) << "empty components name no key";
  EXPECT_FALSE(values[2].found);
  EXPECT_TRUE(machine::KeyExists(base));
  EXPECT_FALSE(machine::KeyExists(base + "\\Other"));

  std::vector<machine::KeyValues> keys;
  ASSERT_EQ(machine::ListKeys(base, &keys), 0u);
  // The base key comes first, then the one below it. Creating Sub made the base on the way, which
  // is why it is listed without values.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(platform::SameName(keys[0].path, "HKEY_LOCAL_MACHINE\\" + base));
  EXPECT_TRUE(keys[0].values.empty());
  EXPECT_TRUE(platform::SameName(keys[1].path, "HKEY_LOCAL_MACHINE\\" + base + "\\Sub"));
  EXPECT_EQ(keys[1].values.size(), 2u);
}

TEST_F(Machine, AReplacementScheduledIsReadAsPending) {
  support::WriteFile(DriverPath("busy.dll"), "old");
  support::WriteFile(DriverPath("new.tmp"), "new");
  // With the delay flag the move is only recorded for the next start, so both files stay where
  // they are.
  ASSERT_TRUE(Defaults().MoveFileEx((DriverDir() + "\\new.tmp").c_str(), (DriverDir() + "\\busy.dll").c_str(),
                                    platform::kMovefileReplaceExisting | platform::kMovefileDelayUntilReboot));
  std::vector<machine::Replacement> pending;
  ASSERT_EQ(machine::ReadPendingReplacements(&pending), 0u);
  ASSERT_EQ(pending.size(), 1u);
  // Compared as paths, so that a difference in case or separators does not matter.
  EXPECT_TRUE(machine::SamePath(pending[0].source, DriverDir() + "\\new.tmp")) << pending[0].source;
  EXPECT_TRUE(machine::SamePath(pending[0].destination, DriverDir() + "\\busy.dll")) << pending[0].destination;
}

TEST(FileTime, UtcTextIsTheCalendarDate) {
  struct Case {
    long long seconds;  // Unix time
    const char* text;
  };
  // The first case is where Windows file times begin. The others cross the edges of 1900 and 1970,
  // and take in a leap day in 2000, a century year that has one, and the first of March in 2100,
  // one that has none.
  const Case cases[] = {
      {-11644473600LL, "1601-01-01 00:00:00 UTC"},
      {-2208988801LL, "1899-12-31 23:59:59 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {0, "1970-01-01 00:00:00 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},
      {1709210096, "2024-02-29 12:34:56 UTC"},
      {4107542400LL, "2100-03-01 00:00:00 UTC"},
  };
  for (const Case& c : cases) {
    // The largest fraction of a second goes with every case and must be dropped, not rounded up:
    // -1 with it is the last moment of 1969 and still reads 23:59:59.
    EXPECT_EQ(platform::UtcText(platform::FileTimeUnitsFromUnix(c.seconds, 999999999)), c.text) << c.seconds;
  }
}

}  // namespace
