// The example installer of examples/nsis, built by makensis around this build's DLL and run silently, as an
// administrator's deployment runs it: the files and values it leaves, the export's result passed on as its exit
// code, and a destination in use replaced at the next start.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "RegistryText.h"
#include "TestMachine.h"
#include "win32/Win32.h"

namespace {

// The installer's exit code for an install that waits for a restart: ERROR_SUCCESS_REBOOT_REQUIRED.
constexpr DWORD kRestartNeeded = 3010;
// A silent install of the example takes well under a second; a hung one fails the test instead of the run.
constexpr DWORD kInstallerTimeoutMs = 60000;
constexpr DWORD kTimedOut = 0xFFFFFFFFu;

constexpr char kShippedInstaller[] = "PrinterPackageSetup.exe";
// The same installer around the package's typos.ini, which the export rejects.
constexpr char kTyposInstaller[] = "PrinterPackageSetupTypos.exe";

const std::string kOptionsKey = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options";

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string directory(path, length);
  return directory.substr(0, directory.find_last_of('\\'));
}

// Runs one of the installers built beside this program with /S and returns its exit code.
DWORD RunSilently(const std::string& installer) {
  std::string command = "\"" + ProgramDirectory() + "\\" + installer + "\" /S";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
    return kTimedOut;
  }
  DWORD code = kTimedOut;
  if (WaitForSingleObject(process.hProcess, kInstallerTimeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    ADD_FAILURE() << installer << " did not finish within " << kInstallerTimeoutMs / 1000 << " s";
    TerminateProcess(process.hProcess, kTimedOut);
    WaitForSingleObject(process.hProcess, kInstallerTimeoutMs);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class NsisSetup : public support::TestMachine {
 protected:
  // A file of the example package as the installer carries it.
  static std::string PackageFile(const std::string& name) {
    return support::ReadFile(std::string(CUSTOMCHECK_EXAMPLE_PACKAGE) + "\\" + name);
  }
  static std::string Option(const std::string& name) {
    support::StoredValue value = support::ReadRegistryValue(kOptionsKey, name);
    return value.found ? platform::registry::FormatValueData(value.type, value.data) : "(none)";
  }
  // The installer removes its plugins directory ("nsXXXX.tmp") when it ends, whatever the outcome.
  void ExpectNoInstallerLeftovers() const {
    EXPECT_TRUE(NewTempFiles("ns").empty()) << "the installer left its plugins directory in " << TempDir();
  }
};

TEST_F(NsisSetup, InstallsTheExamplePackage) {
  ASSERT_EQ(RunSilently(kShippedInstaller), 0u);

  struct File {
    const char* name;
    bool readOnly;  // copy mode 3
  };
  const File files[] = {{"filter.dll", false}, {"help.chm", false}, {"layout.ini", false}, {"setup.dat", true}};
  for (const File& file : files) {
    EXPECT_EQ(support::ReadFile(DriverPath(file.name)), PackageFile(file.name)) << file.name;
    EXPECT_EQ(support::IsReadOnly(DriverPath(file.name)), file.readOnly) << file.name;
  }
  EXPECT_EQ(NewDriverEntries().size(), std::size(files));
  EXPECT_EQ(Option("RetryCount"), "dword:00000003");
  EXPECT_EQ(Option("Display Name"), "\"Front tray\"");
  EXPECT_EQ(Option("Mask"), "dword:ffffffff");
  EXPECT_TRUE(support::PendingReplacements().empty());
  ExpectNoInstallerLeftovers();
}

// A failing install aborts with the export's result as the installer's exit code.
TEST_F(NsisSetup, AFailureEndsTheSetupWithTheExportsResult) {
  struct Case {
    const char* what;
    const char* installer;
    const char* directoryAt;  // a directory put in the driver directory first, or nullptr
    DWORD exitCode;
  };
  const Case cases[] = {
      {"a malformed CUSTOMREG section", kTyposInstaller, nullptr, CFC_REGLIST_FORMAT},
      // The first file of the list: nothing is copied before the failure (the library's box shows nothing
      // without a display).
      {"a directory where filter.dll goes", kShippedInstaller, "filter.dll", CFC_FILE_INVALID},
  };
  for (const Case& c : cases) {
    FreshMachine();
    std::vector<std::string> expectedEntries;
    if (c.directoryAt != nullptr) {
      support::MakeDirectory(DriverPath(c.directoryAt));
      expectedEntries.push_back(c.directoryAt);
    }
    EXPECT_EQ(RunSilently(c.installer), c.exitCode) << c.what;
    EXPECT_EQ(NewDriverEntries(), expectedEntries) << c.what;
    EXPECT_FALSE(support::RegistryKeyExists("SOFTWARE\\Ostravel")) << c.what;
    ExpectNoInstallerLeftovers();
  }
}

TEST_F(NsisSetup, ADestinationInUseIsReplacedAtTheNextStart) {
  const std::string older = "the help file of an older driver\r\n";
  support::WriteFile(DriverPath("help.chm"), older);
  {
    support::InUse held(DriverPath("help.chm"));
    ASSERT_TRUE(held.held());
    EXPECT_EQ(RunSilently(kShippedInstaller), kRestartNeeded) << "success, with a restart to finish it";
  }
  EXPECT_EQ(support::ReadFile(DriverPath("help.chm")), older);
  EXPECT_EQ(support::ReadFile(DriverPath("filter.dll")), PackageFile("filter.dll"));
  EXPECT_EQ(Option("Display Name"), "\"Front tray\"");
  std::vector<support::PendingReplacement> pending = support::PendingReplacements();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(support::SamePath(pending[0].destination, DriverPath("help.chm"))) << pending[0].destination;
  ExpectNoInstallerLeftovers();

  support::SimulateRestart();
  EXPECT_EQ(support::ReadFile(DriverPath("help.chm")), PackageFile("help.chm"));
  EXPECT_TRUE(support::PendingReplacements().empty());
}

}  // namespace
