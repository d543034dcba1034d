// customcheck plan foretells customcheck install: on the same machine, plan first (it changes nothing), then
// install, for each case the result code and every file's and value's outcome agree. Run with the host built
// for the platform: natively on the POSIX machine, and customcheck.exe under Wine on the real Windows API.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>


#include "HostProcess.h"
#include "TestMachine.h"

namespace {

// A report as the other command's would read: plan's result is "expected", and only install knows the file in
// which the new content of a destination in use waits. Everything else plan and install say in the same words.
std::string Comparable(std::string report) {
  std::regex pending("; the new content is in [^\n]*");
  report = std::regex_replace(report, pending, "");
  std::size_t expected = report.rfind(" expected\n");
  if (expected != std::string::npos && expected + 10 == report.size()) report.erase(expected, 9);
  return report;
}

int ResultOf(const std::string& report) {
  std::size_t at = report.rfind("result: ");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 8);
}

class PlanForetellsInstall : public support::TestMachine {
 protected:
  void Source(const std::string& name, const std::string& content) { support::WriteFile(PackagePath(name), content); }

  // Plans, then installs, the list on this machine, and compares what each tells.
  void Compare(const std::string& list, const std::string& what) {
    SCOPED_TRACE(what);
    // A list file of its own each time: Wine keeps a profile it has just read. The host finds the machine
    // root in this test's environment.
    std::string name = "plan-" + std::to_string(++lists_) + ".ini";
    WriteList(list, name);
    auto run = [&](const char* command) {
      return support::RunHostProcess({command, PackagePath(name)}, PackageDir());
    };
    support::HostOutcome plan = run("plan");
    support::HostOutcome install = run("install");
    SCOPED_TRACE("plan:\n" + plan.out + plan.err + "install:\n" + install.out + install.err);
    EXPECT_EQ(plan.status, install.status);
    EXPECT_EQ(ResultOf(plan.out), install.status);
    // Every row, its outcome, its failure with its call, path, error and line, in the same words.
    EXPECT_EQ(Comparable(plan.out), Comparable(install.out));
  }

  int lists_ = 0;
};

TEST_F(PlanForetellsInstall, ForEachKindOfOutcome) {
  Source("a.dll", "a");
  Source("b.dll", "b");
  support::MakeDirectory(PackagePath("folder"));
  const std::string reg = "[CUSTOMREG]\nOpt,Count,0,0,3\nOpt,Name,1,0,Front tray\n0,0,0,0,0\n";
  Compare(reg + "[CUSTOMFILES]\na.dll \\a.dll 0\nb.dll \\b.dll 3\n", "every file new");
  Compare(reg + "[CUSTOMFILES]\na.dll \\a.dll 2\nb.dll \\b.dll 1\n", "again: one kept, one replaced");
  Compare("[CUSTOMFILES]\na.dll \\nodir\\a.dll 1\nb.dll \\b2.dll 1\n", "a missing directory ends the pass");
  Compare("[CUSTOMFILES]\na.dll \\nul.dll 1\nb.dll \\nodir\\nul.dll 1\n", "NUL takes a copy, but not in a missing directory");
  Compare(reg + "[CUSTOMFILES]\nmissing.dll \\m.dll 1\n", "a missing source");
  Compare("[CUSTOMFILES]\nfolder \\folder.dll 1\n", "a directory as the source");
  support::WriteFile(DriverPath("newer.dll"), "installed");
  support::SetLastWriteTime(DriverPath("newer.dll"), support::LastWriteTime(PackagePath("a.dll")) + 10000000);
  Compare("[CUSTOMFILES]\na.dll \\newer.dll 0\n", "an installed file newer than its source");
  support::WriteFile(DriverPath("ro.dll"), "read-only");
  support::SetReadOnly(DriverPath("ro.dll"), true);
  Compare("[CUSTOMFILES]\na.dll \\ro.dll 2\n", "a read-only destination kept");
  Compare("[CUSTOMREG]\nK,V,0\n[CUSTOMFILES]\n0 0 0\n", "a refused CUSTOMREG section");
  Compare("[CUSTOMFILES]\na \\a 9\n", "a refused CUSTOMFILES section");
}

TEST_F(PlanForetellsInstall, ADestinationInUse) {
  Source("busy.dll", "new");
  support::WriteFile(DriverPath("busy.dll"), "old");
  support::InUse held(DriverPath("busy.dll"));
  ASSERT_TRUE(held.held());
  Compare("[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n", "held open elsewhere");
}

TEST_F(PlanForetellsInstall, ATargetWithoutItsLeadingBackslash) {
  Source("pdrv.dll", "p");
#ifndef _WIN32
  // A machine that has never been installed into: the install makes the spooler's directories, the plan
  // knows that it will.
  support::RemoveTree(DriverDir().substr(0, DriverDir().rfind("/drivers/")));
#endif
  // The file lands beside the driver directory: in its parent, under the directory's name run on.
  std::string beside = DriverDir() + "pdrv.dll";
  Compare("[CUSTOMFILES]\npdrv.dll pdrv.dll 1\n", "joined straight onto the directory");
  EXPECT_TRUE(support::Exists(beside));
  support::RemoveTree(beside);
}

#ifndef _WIN32
// Names whose double-byte characters end in 0x5C, the byte of '\', in each code page that has such characters:
// on a fresh machine the plan foresees the copies the install makes, and check finds each source as it is
// named. The plan once split SOFUTO.dll (83 5C ...) after its first byte and foresaw error 3; check found it as
// SOSOFUTO.dll.
TEST_F(PlanForetellsInstall, DoubleByteNamesWhoseSecondByteIsABackslash) {
  struct Case {
    const char* codePage;
    std::vector<std::string> names;  // in the code page
    bool installs;  // 949 has no character that ends in 5C: its lead byte takes the 5C all the same, and the
                    // pair reads as '?', which no file name holds
  };
  const Case cases[] = {
      {"932", {"\x83\x5C\x83\x74\x83\x67.dll", "\x95\x5C.dll", "\x83\x7C.ini"}, true},  // and a 7C
      {"936", {"\x81\x5C.dll", "\xB1\xED\x81\x5C.dat"}, true},
      {"950", {"\xA1\x5C.dll", "\xA5\x5C\xAA\xED.dll"}, true},
      {"949", {"\xB0\xA1\x81\x5C.dll"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    support::EnvironmentVariable page("CUSTOMCHECK_CODEPAGE", c.codePage);
    FreshMachine();
    std::string list = "[CUSTOMFILES]\n";
    for (const std::string& name : c.names) {
      support::WriteFile(PackagePath(support::NativeName(name)), name);
      list += name + " \\" + name + " 1\n";
    }
    Compare(list, std::string("names of code page ") + c.codePage);
    support::HostOutcome check = support::RunHostProcess({"check", PackagePath("plan-" + std::to_string(lists_) + ".ini")},
                                                         PackageDir());
    EXPECT_EQ(check.out.find("is found as"), std::string::npos) << check.out;
    if (!c.installs) {
      EXPECT_EQ(check.status, 1) << check.out;
      EXPECT_NE(check.out.find("holds a wildcard"), std::string::npos) << check.out;
      continue;
    }
    EXPECT_EQ(check.status, 0) << check.out;
    for (const std::string& name : c.names) {
      EXPECT_EQ(support::ReadFile(DriverPath(support::NativeName(name))), name) << "installed";
    }
  }
}
#endif

}  // namespace
