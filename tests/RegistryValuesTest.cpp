// Recording the listed values through the export: what lands below the driver key, read back from the
// machine's registry, the calls the writer makes, and both failures with their messages and what survives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "RegistryValues.h"

using platform::Operations;
using support::Hook;

namespace {

// Sub-keys in the list are relative to this path, which the checks look up in the local machine's
// registry. It is 37 characters long, and the length test at the end derives its sub-key sizes
// from that.
const std::string kDriverKey = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0";

// The four bytes a number is stored as, lowest first: 3 gives 03 00 00 00. The braces build the
// string from a list of characters, so zero bytes count and the length is four for every value.
std::string Dword(std::uint32_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
}

class RegistryValues : public support::TestMachine {
 protected:
  // Each row must end with its own line feed, since the next section's header is glued on directly
  // behind. Empty rows leave the [CUSTOMREG] header with nothing below it.
  void Values(const std::string& rows, const std::string& files = "0 0 0\n") {
    WriteList("[CUSTOMREG]\n" + rows + "[CUSTOMFILES]\n" + files);
  }
  // Reads the registry itself, not anything the run reports, so a check sees what was really
  // stored. The sub-key may hold backslashes.
  static support::StoredValue Value(const std::string& subKey, const std::string& name) {
    return support::ReadRegistryValue(kDriverKey + "\\" + subKey, name);
  }
};

TEST_F(RegistryValues, WorkedExampleLeavesItsThreeValues) {
  Values("Options,RetryCount,0,0,3\nOptions,Display Name,1,0,Front tray\nOptions,Mask,0,x, -1\n0,0,0,0,0\n"
         "Never,read,1,0,after the terminator\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(messages.texts().empty());
  support::StoredValue retry = Value("Options", "RetryCount");
  ASSERT_TRUE(retry.found);
  EXPECT_EQ(retry.type, platform::kRegDword);
  EXPECT_EQ(retry.data, Dword(3));
  support::StoredValue name = Value("Options", "Display Name");
  ASSERT_TRUE(name.found);
  EXPECT_EQ(name.type, platform::kRegSz);
  EXPECT_EQ(name.data, "Front tray");
  EXPECT_EQ(Value("Options", "Mask").data, std::string(4, '\xFF'));
  EXPECT_FALSE(support::RegistryKeyExists(kDriverKey + "\\Never"));
  EXPECT_FALSE(Value("0", "0").found) << "the terminator entry is not written";
}

TEST_F(RegistryValues, TheWalk) {
  struct Present {
    std::string subKey;
    std::string name;
    std::string data;
  };
  struct Case {
    const char* name;
    const char* rows;
    std::vector<Present> present;
    std::vector<std::pair<std::string, std::string>> absent;  // sub-key, value name
  };
  const Case cases[] = {
      {"a value name of 0 ends the walk", "K,A,0,0,1\nK,0,0,0,2\nK,B,0,0,3\n0,0,0,0,0\n", {{"K", "A", Dword(1)}},
       {{"K", "0"}, {"K", "B"}}},
      {"a terminator row with a value of its own", "K,A,0,0,1\n0,Last,0,0,7\nK,After,0,0,1\n",
       {{"K", "A", Dword(1)}, {"0", "Last", Dword(7)}}, {{"K", "After"}}},
      {"a nested sub-key", "A\\B,Deep,1,0,x\n0,0,0,0,0\n", {{"A\\B", "Deep", "x"}}, {{"A", "Deep"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshMachine();
    // What an earlier run left in the table after the rows this one stores: a walk that goes past the end of
    // the list writes it.
    for (customcheck::CustomRegEntry& entry : customcheck::CustomRegList) {
      entry = {};
      std::strcpy(entry.subKey, "Stale");
      std::strcpy(entry.valueName, "Stale");
      entry.isText = 1;
      std::strcpy(entry.textValue, "left by an earlier run");
    }
    Values(c.rows);
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    for (const Present& value : c.present) {
      support::StoredValue stored = Value(value.subKey, value.name);
      EXPECT_TRUE(stored.found) << value.subKey << " " << value.name;
      EXPECT_EQ(stored.data, value.data) << value.subKey << " " << value.name;
    }
    for (const auto& [key, value] : c.absent) EXPECT_FALSE(Value(key, value).found) << key << " " << value;
    EXPECT_FALSE(support::RegistryKeyExists(kDriverKey + "\\Stale")) << "the walk went past the end of the list";
  }
  EXPECT_TRUE(support::RegistryKeyExists(kDriverKey + "\\A")) << "the key between the driver key and A\\B";
}

TEST_F(RegistryValues, AnEmptySectionCreatesNothing) {
  Values("");
  auto creates = seam.Count<&Operations::RegCreateKey>();
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(*creates, 0);
  EXPECT_FALSE(support::RegistryKeyExists("SOFTWARE\\Ostravel"));
}

TEST_F(RegistryValues, LaterRowsReplaceEarlierOnesOfAnyType) {
  Values("K,Same,0,0,1\nK,Same,0,0,2\nK,Kind,1,0,text\nK,Kind,0,0,5\nK,Back,0,0,5\nK,Back,1,0,text\n0,0,0,0,0\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(Value("K", "Same").data, Dword(2));
  EXPECT_EQ(Value("K", "Kind").type, platform::kRegDword);
  EXPECT_EQ(Value("K", "Kind").data, Dword(5));
  EXPECT_EQ(Value("K", "Back").type, platform::kRegSz);
  EXPECT_EQ(Value("K", "Back").data, "text");
}

// What the writer passes to the registry, seen at the call: NT may store a NUL after a text, so only the
// call tells the size passed.
TEST_F(RegistryValues, TheCallsOneKeyPerEntryClosedBeforeTheNext) {
  Values("Options,Count,0,0,3\nOptions,Mode,1,0,Front tray\nOptions,Neg,0,0,-1\n0,0,0,0,0\n");
  auto log = std::make_shared<std::vector<std::string>>();
  seam.Replace<&Operations::RegCreateKey>([log](platform::RegistryKey root, const char* path, platform::RegistryKey* key) {
    log->push_back(std::string("create ") + path + (root == platform::HkeyLocalMachine() ? " in HKLM" : ""));
    return Hook<&Operations::RegCreateKey>::CallDefault(root, path, key);
  });
  seam.Replace<&Operations::RegSetValueEx>([log](platform::RegistryKey key, const char* name, platform::Dword reserved,
                                                 platform::Dword type, const unsigned char* data, platform::Dword size) {
    char bytes[64] = {};
    for (platform::Dword i = 0; i < size && i < 16; ++i) std::snprintf(bytes + 3 * i, 4, "%02x ", data[i]);
    log->push_back(std::string("set ") + name + " type " + std::to_string(type) + " size " + std::to_string(size) +
                   " reserved " + std::to_string(reserved) + ": " + bytes);
    return Hook<&Operations::RegSetValueEx>::CallDefault(key, name, reserved, type, data, size);
  });
  seam.Replace<&Operations::RegCloseKey>([log](platform::RegistryKey key) {
    log->push_back("close");
    return Hook<&Operations::RegCloseKey>::CallDefault(key);
  });
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  const std::string key = "create SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options in HKLM";
  EXPECT_EQ(*log, (std::vector<std::string>{
                      key, "set Count type 4 size 4 reserved 0: 03 00 00 00 ", "close",
                      key, "set Mode type 1 size 10 reserved 0: 46 72 6f 6e 74 20 74 72 61 79 ", "close",
                      key, "set Neg type 4 size 4 reserved 0: ff ff ff ff ", "close"}));
}

TEST_F(RegistryValues, AKeyThatCannotBeCreated) {
  support::WriteFile(PackagePath("f.dat"), "file");
  Values("K,V1,0,0,1\nK,V2,0,0,2\nL,V3,0,0,3\nK,V4,0,0,4\nK,V5,0,0,5\n0,0,0,0,0\n", "f.dat \\f.dat 1\n");
  seam.FailCall<&Operations::RegCreateKey>(3, platform::kErrorAccessDenied);
  auto closes = seam.Count<&Operations::RegCloseKey>();
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tCan't create a registry key: `" + kDriverKey +
                                 "\\L'. (ErrorCode = 5)");
  EXPECT_TRUE(Value("K", "V1").found);
  EXPECT_TRUE(Value("K", "V2").found);
  EXPECT_FALSE(support::RegistryKeyExists(kDriverKey + "\\L"));
  EXPECT_FALSE(Value("K", "V4").found);
  EXPECT_EQ(*closes, 2) << "no handle is left open";
  EXPECT_EQ(support::ReadFile(DriverPath("f.dat")), "file") << "the files were installed first";
}

TEST_F(RegistryValues, AValueThatCannotBeSet) {
  Values("K,V1,0,0,1\nK,V2,0,0,2\nL,V3,1,0,three\nK,V4,0,0,4\nK,V5,0,0,5\n0,0,0,0,0\n");
  seam.FailCall<&Operations::RegSetValueEx>(3, platform::kErrorDiskFull);
  auto closes = seam.Count<&Operations::RegCloseKey>();
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  EXPECT_EQ(messages.Last(),
            "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `V3'. (ErrorCode = 112)");
  EXPECT_TRUE(Value("K", "V2").found);
  EXPECT_TRUE(support::RegistryKeyExists(kDriverKey + "\\L")) << "the key of the failing entry stays";
  EXPECT_FALSE(Value("L", "V3").found);
  EXPECT_FALSE(Value("K", "V4").found);
  EXPECT_EQ(*closes, 3) << "the failing entry's key is closed too";
}

// The values of a run that the registry cannot keep when the run ends: a registry failure, never a success.
TEST_F(RegistryValues, ValuesThatCannotBeKeptWhenTheRunEnds) {
  Values("K,V1,0,0,1\nL,V2,1,0,two\n0,0,0,0,0\n");
  seam.FailCall<&Operations::EndRun>(1, platform::kErrorDiskFull);
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.Last(),
            "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `V1'. (ErrorCode = 112)");
#ifndef _WIN32
  // Windows writes each value at once; the posix machine held them for the run's end, which failed.
  EXPECT_FALSE(Value("K", "V1").found);
  EXPECT_FALSE(Value("L", "V2").found);
#endif
  // A section without values loses nothing when the end fails.
  messages.Clear();
  Values("");
  seam.FailCall<&Operations::EndRun>(1, platform::kErrorDiskFull);
  EXPECT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(messages.texts().empty());
}

// A walk that fails at an entry, whose run's end then fails too (the writers' lock could not be had): the
// values before that entry, held back for the end, are lost as well, and the user is told so by the first of
// them after the entry's own message. A walk that fails at its first entry has lost nothing more.
TEST_F(RegistryValues, AFailureWhoseRunEndFailsTooTellsOfTheValuesBeforeIt) {
  const std::string created = "\r\n*** Copying process FAILED ***\r\n\tCan't create a registry key: `" + kDriverKey;
  const std::string set = "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `";
  struct Case {
    const char* what;
    std::function<void(support::Seam&)> fail;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"the third value", [](support::Seam& s) { s.FailCall<&Operations::RegSetValueEx>(3, platform::kErrorDiskFull); },
       {set + "V3'. (ErrorCode = 112)", set + "V1'. (ErrorCode = 33)"}},
      {"the third key", [](support::Seam& s) { s.FailCall<&Operations::RegCreateKey>(3, platform::kErrorAccessDenied); },
       {created + "\\L'. (ErrorCode = 5)", set + "V1'. (ErrorCode = 33)"}},
      {"the first value", [](support::Seam& s) { s.FailCall<&Operations::RegSetValueEx>(1, platform::kErrorDiskFull); },
       {set + "V1'. (ErrorCode = 112)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshMachine();
    Values("K,V1,0,0,1\nK,V2,0,0,2\nL,V3,1,0,three\nK,V4,0,0,4\n0,0,0,0,0\n");
    c.fail(seam);
    seam.FailCall<&Operations::EndRun>(1, platform::kErrorLockViolation);
    EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
    EXPECT_EQ(messages.texts(), c.shown);
    EXPECT_TRUE(traces.Contains("EndRun: errno = 33"));
    platform::RestoreDefaults();
    messages = support::MessageCapture();
    traces = support::TraceCapture();
  }
}

TEST_F(RegistryValues, AKeyPathThatDoesNotFit) {
  // The driver key (38 characters with its backslash) and a sub-key: 259 characters fit, 260 do not.
  std::string fits(259 - (kDriverKey.size() + 1), 'k');
  std::string tooLong = fits + "k";
  Values(fits + ",V,0,0,1\n" + tooLong + ",W,0,0,2\n0,0,0,0,0\n");
  auto creates = seam.Count<&Operations::RegCreateKey>();
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  EXPECT_EQ(*creates, 1);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tCan't create a registry key: `" + kDriverKey +
                                 "\\" + tooLong + "'. (ErrorCode = 206)");
  EXPECT_TRUE(Value(fits, "V").found);
}

}  // namespace
