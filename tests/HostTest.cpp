// The command-line host as a user runs it: its process, its output and its exit status, for each command,
// and the example session of the README replayed line by line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "TestMachine.h"

namespace {

namespace fs = std::filesystem;

using Outcome = support::HostOutcome;

Outcome RunHost(const std::vector<std::string>& args, const std::string& directory) {
  return support::RunHostProcess(args, directory);
}

class Host : public support::TestMachine {
 protected:
  void SetUp() override {
    support::TestMachine::SetUp();
    work_ = PackageDir() + "/../work";
    support::MakeDirectory(work_ + "/pkg");
  }
  Outcome Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--root", "root"};
    all.insert(all.end(), args.begin(), args.end());
    return RunHost(all, work_);
  }
  void Package(const std::string& name, const std::string& content) { support::WriteFile(work_ + "/pkg/" + name, content); }
  std::string Work(const std::string& path) { return work_ + "/" + path; }
  std::string work_;
};

TEST_F(Host, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* fragment;  // in standard output for status 0, in standard error otherwise
  };
  const Case cases[] = {
      {{"--version"}, 0, "customcheck 1."},
      {{"--help"}, 0, "usage: customcheck [--root DIR] COMMAND"},
      {{"install", "--help"}, 0, "usage: customcheck [--root DIR] install PACKAGE_DIR/LIST_FILE | PACKAGE_DIR LIST_FILE"},
      {{"check", "--help"}, 0, "--strict"},
      {{}, 64, "usage:"},
      {{"bogus"}, 64, "customcheck: unknown command 'bogus'"},
      {{"install"}, 64, "install takes the list file's path, or PACKAGE_DIR and the list file's name in it"},
      {{"plan", "pkg", "list.ini", "more"}, 64, "plan takes the list file's path"},
      {{"show", "extra"}, 64, "show takes no arguments"},
      {{"check", "--format", "xml", "pkg", "list.ini"}, 64, "--format takes text or json"},
      {{"install", "nowhere", "list.ini"}, 66, "cannot read the package directory 'nowhere'"},
      {{"install", "pkg", "missing.ini"}, 66, "cannot read the list file 'pkg/missing.ini' (the name 'missing.ini' inside 'pkg')"},
      {{"install", "pkg/missing.ini"}, 66, "cannot read the list file 'pkg/missing.ini'"},
      {{"plan", "pkg", "missing.ini"}, 66, "cannot read the list file"},
      {{"check", "pkg", "missing.ini"}, 66, "cannot read the list file"},
  };
  for (const Case& c : cases) {
    Outcome outcome = RunHost(c.args, work_);
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    EXPECT_EQ(outcome.status, c.status) << joined;
    const std::string& text = c.status == 0 ? outcome.out : outcome.err;
    EXPECT_NE(text.find(c.fragment), std::string::npos) << joined << "\n" << text;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "") << joined;
    }
  }
}

TEST_F(Host, InstallReportsWhatIsOnDiskAndTheResult) {
  Package("a.dll", "a");
  Package("keep.ini", "new");
  Package("list.ini", "[CUSTOMREG]\nOpt,Count,0,0,3\nOpt,Name,1,0,Front tray\n0,0,0,0,0\n"
                      "[CUSTOMFILES]\na.dll \\a.dll 1\nkeep.ini \\keep.ini 2\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  support::WriteFile(Work("root/spool/drivers/w32x86/keep.ini"), "old");
  Outcome first = Run({"install", "pkg", "list.ini"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out,
            "files (into root/spool/drivers/w32x86):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  keep.ini -> \\keep.ini: left in place (it exists, and this mode never replaces it)\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count = dword:00000003: written\n"
            "  Opt\\Name = \"Front tray\": written\n"
            "result: 0 (CFC_SUCCESS)\n");
  EXPECT_EQ(first.err, "");
  Outcome again = Run({"install", "pkg", "list.ini"});
  EXPECT_NE(again.out.find("  Opt\\Count = dword:00000003: unchanged\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("  a.dll -> \\a.dll: copied\n"), std::string::npos) << "always replaced";
}

TEST_F(Host, AFailureShowsItsMessageAndItsCode) {
  Package("list.ini", "[CUSTOMFILES]\nmissing.dll \\m.dll 1\n");
  Outcome outcome = Run({"install", "pkg", "list.ini"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("*** Copying process FAILED ***\n\tFile NOT FOUND: `pkg\\missing.dll'."), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.out.find("  missing.dll -> \\m.dll: not installed: the source pkg\\missing.dll is not found\n"
                             "result: 1 (CFC_FILE_INVALID)\n"),
            std::string::npos)
      << outcome.out;

  // A refused list: the rows the readers reject, where and why, before the result.
  Package("bad.ini", "[CUSTOMREG]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\na \\a 9\n");
  outcome = Run({"install", "pkg/bad.ini"});
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.out, "pkg/bad.ini:5:6: error: copy mode '9' is not 0, 1, 2 or 3\n"
                         "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
                         "  K\\V = (none): not reached\n"
                         "result: 5 (CFC_FILELIST_FORMAT)\n");
}

// Sets or clears a file's immutable attribute, which refuses every change to it, root's included. False where
// the file system or the process's capabilities do not allow it.
bool SetImmutable(const std::string& path, bool immutable) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

// The registry cannot keep the call's values when its run ends (the store does not take the change): the
// call fails with 4 and the report says that none of its values is written.
TEST_F(Host, InstallTellsWhenTheRegistryDoesNotKeepTheValues) {
  support::MakeDirectory(Work("root"));
  const std::string store = Work("root/registry.reg");
  support::WriteFile(store, "REGEDIT4\r\n\r\n");
  if (!SetImmutable(store, true)) GTEST_SKIP() << "the file system or this process cannot make a file immutable";
  Package("list.ini", "[CUSTOMREG]\nK,One,0,0,1\nK,Two,1,0,two\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  Outcome outcome = Run({"install", "pkg", "list.ini"});
  SetImmutable(store, false);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_NE(outcome.err.find("Can't set a value to the registry named as `One'. (ErrorCode = 5)"), std::string::npos)
      << outcome.err;
  const std::string why = ": not written: the registry did not keep the call's values: error 5: access is denied\n";
  EXPECT_NE(outcome.out.find("  K\\One = (none)" + why + "  K\\Two = (none)" + why + "result: 4 (CFC_REGISTRY_FAILURE)\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(support::ReadFile(store), "REGEDIT4\r\n\r\n");
}

// What the library's trace knows reaches the report: the failing call of a file that is not installed, with
// its path and the system's error, and each file copied or left in place as the pass decided, whatever the
// machine looks like afterwards.
TEST_F(Host, InstallTellsWhyAFileIsNotInstalledAndWhatEachCopyDid) {
  Package("a.dll", "a");
  Package("b.dll", "b");
  Package("list.ini", "[CUSTOMREG]\nOpt,Count,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 1\nb.dll \\nodir\\b.dll 1\n"
                      "a.dll \\c.dll 1\n");
  Outcome missingDirectory = Run({"install", "pkg/list.ini"});
  EXPECT_EQ(missingDirectory.status, 6);
  EXPECT_EQ(missingDirectory.out,
            "files (into root/spool/drivers/w32x86):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  b.dll -> \\nodir\\b.dll: not installed: CopyFile of root/spool/drivers/w32x86\\nodir\\b.dll failed: "
            "error 3: the system cannot find the path specified\n"
            "  a.dll -> \\c.dll: not reached\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count = (none): not reached\n"
            "result: 6 (CFC_COPY_FAILURE)\n");

  // A destination found under another case is replaced, and the report says so: the name the list gives is
  // not the name on disk.
  Package("y.dll", "new y");
  Package("case.ini", "[CUSTOMFILES]\ny.dll \\y.dll 1\n");
  support::WriteFile(Work("root/spool/drivers/w32x86/Y.DLL"), "old Y");
  Outcome otherCase = Run({"install", "pkg/case.ini"});
  EXPECT_EQ(otherCase.status, 0);
  EXPECT_NE(otherCase.out.find("  y.dll -> \\y.dll: copied\n"), std::string::npos) << otherCase.out;
  EXPECT_EQ(support::ReadFile(Work("root/spool/drivers/w32x86/Y.DLL")), "new y");
}

TEST_F(Host, ADestinationInUseWaitsForTheNextStart) {
  Package("busy.dll", "new");
  Package("list.ini", "[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  std::string destination = Work("root/spool/drivers/w32x86/busy.dll");
  support::WriteFile(destination, "old");
  {
    support::InUse held(destination);
    ASSERT_TRUE(held.held());
    Outcome plan = Run({"plan", "pkg", "list.ini"});
    EXPECT_EQ(plan.status, 0);
    EXPECT_NE(plan.out.find("busy.dll -> \\busy.dll: wait for the next start (the destination is in use)"),
              std::string::npos)
        << plan.out;
    Outcome install = Run({"install", "pkg", "list.ini"});
    EXPECT_EQ(install.status, 0);
    std::smatch match;
    std::regex waits("busy.dll -> \\\\busy.dll: waits for the next start; the new content is in (root/temp/OST[0-9a-f]+\\.tmp)");
    ASSERT_TRUE(std::regex_search(install.out, match, waits)) << install.out;
    EXPECT_EQ(support::ReadFile(Work(match[1])), "new");
    Outcome show = Run({"show"});
    EXPECT_NE(show.out.find("  root/spool/drivers/w32x86/busy.dll <- " + match[1].str() + "\n"), std::string::npos)
        << show.out;
  }
  EXPECT_EQ(support::ReadFile(destination), "old");
  Outcome restart = Run({"restart"});
  EXPECT_EQ(restart.status, 0);
  EXPECT_NE(restart.out.find("replaced root/spool/drivers/w32x86/busy.dll with root/temp/OST"), std::string::npos);
  EXPECT_EQ(support::ReadFile(destination), "new");
  EXPECT_EQ(Run({"restart"}).out, "no replacements were pending\n");
}

TEST_F(Host, PlanChangesNothingAndForetellsTheInstall) {
  Package("a.dll", "a");
  Package("r.dat", "r");
  Package("list.ini", "[CUSTOMREG]\nOpt,Count,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 2\nr.dat \\r.dat 3\n"
                      "nope \\sub\\nope 1\n");
  Package("nope", "n");
  Outcome plan = Run({"plan", "pkg", "list.ini"});
  EXPECT_EQ(plan.status, 6);
  EXPECT_EQ(plan.out,
            "files (into root/spool/drivers/w32x86):\n"
            "  a.dll -> \\a.dll: copy\n"
            "  r.dat -> \\r.dat: copy, read-only\n"
            "  nope -> \\sub\\nope: fails with CFC_COPY_FAILURE: CopyFile of root/spool/drivers/w32x86\\sub\\nope "
            "would fail: error 3: the system cannot find the path specified\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count: not reached\n"
            "result: 6 (CFC_COPY_FAILURE) expected\n");
  EXPECT_FALSE(support::Exists(Work("root"))) << "the plan made no machine";
  EXPECT_FALSE(support::IsReadOnly(Work("pkg/r.dat"))) << "nor touched the package";
  EXPECT_EQ(Run({"install", "pkg", "list.ini"}).status, 6) << "the install does what the plan said";
}

TEST_F(Host, CheckVerdictsAndFormats) {
  Package("good.ini", "[CUSTOMFILES]\n0 0 0\n");
  Package("bad.ini", "[CUSTOMREG]\nK,V,0\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  Outcome good = Run({"check", "pkg", "good.ini"});
  EXPECT_EQ(good.status, 0);
  EXPECT_NE(good.out.find("good.ini: accepted"), std::string::npos) << good.out;
  Outcome bad = Run({"check", "pkg", "bad.ini"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("bad.ini:2:"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(": error: "), std::string::npos) << bad.out;
  Outcome json = Run({"check", "--format", "json", "pkg", "bad.ini"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"accepted\": false"), std::string::npos) << json.out;
  EXPECT_FALSE(support::Exists(Work("root"))) << "check changes nothing";
}

TEST_F(Host, CheckStrictTurnsWarningsIntoFailure) {
  Package("a.dll", "a");
  Package("list.ini", "[CUSTOMFILES]\na.dll filter.dll 1\n");
  Outcome plain = Run({"check", "pkg", "list.ini"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("pkg/list.ini: accepted (0 errors, 1 warning); exit status 0, or 1 with --strict\n"),
            std::string::npos)
      << plain.out;
  Outcome strict = Run({"check", "--strict", "pkg", "list.ini"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("pkg/list.ini: rejected under --strict (0 errors, 1 warning): warnings count as errors; "
                            "exit status 1\n"),
            std::string::npos)
      << strict.out;
  Outcome json = Run({"check", "--strict", "--format", "json", "pkg/list.ini"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"accepted\": false"), std::string::npos) << "the document says what the exit says";
}

// What an install rejects for certain, check rejects too; and it names the file by the path as given.
TEST_F(Host, CheckRejectsWhatAnInstallWouldFailOn) {
  support::MakeDirectory(Work("pkg/folder"));
  Package("list.ini", "[CUSTOMREGS]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\nmissing.dll \\m.dll 1\nfolder \\f 1\n");
  Outcome outcome = Run({"check", "pkg/list.ini"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "pkg/list.ini:1:1: warning: '[CUSTOMREGS]' is not a section the installer reads, and its rows are "
            "ignored; did you mean '[CUSTOMREG]'?\n"
            "pkg/list.ini:5:1: error: source 'missing.dll' is not in the package: the copy stage would fail\n"
            "pkg/list.ini:6:1: error: source 'folder' is a directory, not a file: the copy stage would fail\n"
            "pkg/list.ini: rejected (2 errors, 1 warning): an install would fail; exit status 1\n");
}

// The README's example session: every "$ customcheck ..." line and the output below it, replayed in a copy
// of the example package, with the times of day left out of the comparison.
TEST_F(Host, TheReadmeSessionIsRealOutput) {
  std::ifstream readme(CUSTOMCHECK_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.good());
  std::string line;
  bool inSession = false;
  std::vector<std::pair<std::string, std::string>> steps;
  while (std::getline(readme, line)) {
    if (line == "<!-- session -->") {
      inSession = true;
      continue;
    }
    if (line == "<!-- end of session -->") break;
    if (!inSession || line.rfind("```", 0) == 0) continue;
    if (line.rfind("$ customcheck ", 0) == 0) {
      steps.push_back({line.substr(std::strlen("$ customcheck ")), ""});
    } else if (!steps.empty()) {
      steps.back().second += line + "\n";
    }
  }
  ASSERT_GE(steps.size(), 3u) << "the README has no session";
  fs::copy(CUSTOMCHECK_SOURCE_DIR "/examples", Work("examples"), fs::copy_options::recursive);
  std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC");
  for (const auto& [command, expected] : steps) {
    std::vector<std::string> args;
    std::istringstream words(command);
    for (std::string word; words >> word;) args.push_back(word);
    Outcome outcome = RunHost(args, work_);
    EXPECT_EQ(std::regex_replace(outcome.out, time, "TIME"), std::regex_replace(expected, time, "TIME"))
        << "$ customcheck " << command;
  }
}

}  // namespace
