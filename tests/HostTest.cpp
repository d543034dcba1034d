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

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Cli.h"
#include "HostProcess.h"
#include "Rules.h"
#include "TestMachine.h"

namespace {

namespace fs = std::filesystem;

using Outcome = support::HostOutcome;

Outcome RunHost(const std::vector<std::string>& args, const std::string& directory) {
  return support::RunHostProcess(args, directory);
}

Outcome RunHostWithOutput(const std::vector<std::string>& args, const std::string& directory,
                          const std::string& output) {
  return support::RunHostProcess(args, directory, output);
}

class Host : public support::TestMachine {
 protected:
  void SetUp() override {
    support::TestMachine::SetUp();
    // As the working directory names itself, so that the absolute paths the host prints can be compared.
    support::MakeDirectory(PackageDir() + "/../work/pkg");
    work_ = fs::canonical(PackageDir() + "/../work").string();
    // A fresh machine: its root is there and empty. Only install makes a root that is missing.
    support::MakeDirectory(work_ + "/root");
  }
  // The host in the work directory, on the test's machine root.
  Outcome RunInRoot(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--root", "root"};
    all.insert(all.end(), args.begin(), args.end());
    return RunHost(all, work_);
  }
  void Package(const std::string& name, const std::string& content) { support::WriteFile(work_ + "/pkg/" + name, content); }
  std::string Work(const std::string& path) { return work_ + "/" + path; }
  std::string work_;
};

TEST_F(Host, UsageErrorsAndHelp) {
  Package("list.ini", "[CUSTOMFILES]\n0 0 0\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* fragment;  // in standard output for status 0, in standard error otherwise
  };
  const Case cases[] = {
      {{"--version"}, 0, "customcheck 1."},
      {{"-V"}, 0, "customcheck 1."},
      {{"--help"}, 0, "usage: customcheck [OPTIONS] COMMAND [ARGUMENTS]"},
      {{"--help"}, 0, "--codepage CP"},
      {{"install", "--help"}, 0, "usage: customcheck install [--format text|json] LIST_PATH | PACKAGE_DIR LIST_FILE"},
      {{"help", "check"}, 0, "usage: customcheck check [--strict] [--format text|json|sarif]"},
      {{"check", "-h"}, 0, "--strict"},
      {{}, 64, "a command is needed"},
      {{"--codepage", "1249", "show"}, 64,
       "--codepage takes 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258 or 65001"},
      {{"--codepage=x", "show"}, 64, "--codepage takes"},
      {{"bogus"}, 64, "customcheck: unknown command 'bogus'"},
      {{"chek", "pkg/list.ini"}, 64, "unknown command 'chek'; did you mean 'check'?"},
      {{"check", "--stirct", "pkg/list.ini"}, 64, "unknown option '--stirct'; did you mean '--strict'?"},
      {{"help", "bogus"}, 64, "no command 'bogus' to tell about"},
      {{"install"}, 64, "install takes the list file's path, or PACKAGE_DIR and the list file's name in it"},
      {{"plan", "pkg", "list.ini", "more"}, 64, "plan takes the list file's path"},
      {{"show", "extra"}, 64, "show takes no operands, not 'extra'"},
      {{"plan", "--format", "xml", "pkg", "list.ini"}, 64, "plan: --format takes text|json, not 'xml'"},
      {{"plan", "--format", "sarif", "pkg", "list.ini"}, 64, "plan: --format takes text|json, not 'sarif'"},
      {{"plan", "--strict", "pkg", "list.ini"}, 64, "--strict is an option of check, not of plan"},
      {{"--root"}, 64, "option '--root' needs a value"},
      // An empty root is a mistyped variable: never the default machine, and never the next word.
      {{"--root=", "install", "pkg", "list.ini"}, 64, "option '--root' needs a value, and an empty one names nothing"},
      {{"--root", "", "show"}, 64, "option '--root' needs a value, and an empty one names nothing"},
      {{"show", "--root="}, 64, "option '--root' needs a value, and an empty one names nothing"},
      // A root that is not there is no machine to read: only install makes one.
      {{"--root", "nowhere", "show"}, 66, "nowhere' (customcheck install makes one)"},
      {{"--root", "nowhere", "restart"}, 66, "there is no machine root '/"},
      {{"--root", "nowhere", "plan", "pkg", "list.ini"}, 66, "there is no machine root '/"},
      {{"--root", "nowhere", "check", "pkg", "list.ini"}, 66, "there is no machine root '/"},
      {{"install", "nowhere", "list.ini"}, 66, "cannot read the package directory 'nowhere'"},
      {{"install", "pkg", "missing.ini"}, 66, "cannot read the list file 'pkg/missing.ini' (the name 'missing.ini' inside 'pkg')"},
      {{"install", "pkg/missing.ini"}, 66, "cannot read the list file 'pkg/missing.ini'"},
      {{"plan", "pkg", "missing.ini"}, 66, "cannot read the list file"},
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
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "one line: " << joined;
    }
  }
  EXPECT_FALSE(support::Exists(Work("nowhere"))) << "only install makes a root";
  EXPECT_EQ(RunHost({"--root", "nowhere", "install", "pkg", "list.ini"}, work_).status, 0);
  EXPECT_TRUE(support::Exists(Work("nowhere/spool/drivers/w32x86")));
}

// CUSTOMCHECK_CODEPAGE is refused as --codepage is when it names no code page the machine has, for every
// command, before anything runs: never the default code page, as it once was (an install then ran as 1252
// and returned 0). --codepage overrides it; an empty one is unset.
TEST_F(Host, TheCodePageOfTheEnvironmentIsRefusedAsTheOptionIs) {
  Package("caf\xC3\xA9.dll", "x");
  Package("list.ini", "[CUSTOMFILES]\ncaf\xE9.dll \\caf\xE9.dll 0\n");
  for (const char* value : {"1249", "1251x", "utf8"}) {
    support::EnvironmentVariable page("CUSTOMCHECK_CODEPAGE", value);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"install", "pkg/list.ini"}, {"plan", "pkg/list.ini"}, {"check", "pkg/list.ini"}, {"show"},
             {"restart"}}) {
      Outcome outcome = RunInRoot(args);
      EXPECT_EQ(outcome.status, 64) << value << " " << args[0];
      EXPECT_EQ(outcome.err, std::string("customcheck: CUSTOMCHECK_CODEPAGE is '") + value +
                                 "', which names no code page the machine has; it takes 874, 932, 936, 949, 950, "
                                 "1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258 or 65001\n")
          << args[0];
      EXPECT_EQ(outcome.out, "") << args[0];
    }
    EXPECT_FALSE(support::Exists(Work("root/spool/drivers/w32x86/caf\xC3\xA9.dll"))) << value;
  }
  {
    support::EnvironmentVariable page("CUSTOMCHECK_CODEPAGE", "1251x");
    Outcome overridden = RunInRoot({"--codepage", "1252", "install", "pkg/list.ini"});
    EXPECT_EQ(overridden.status, 0) << overridden.err;
    EXPECT_TRUE(support::Exists(Work("root/spool/drivers/w32x86/caf\xC3\xA9.dll")));
  }
  support::EnvironmentVariable page("CUSTOMCHECK_CODEPAGE", "1251");
  Outcome shown = RunInRoot({"show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("(code page 1251)"), std::string::npos) << shown.out;
  support::EnvironmentVariable empty("CUSTOMCHECK_CODEPAGE", "");
  EXPECT_NE(RunInRoot({"show"}).out.find("(code page 1252)"), std::string::npos);
}

// Options go anywhere on the line, as getopt_long permutes them: the global ones after the command too, "--"
// ends them, and "--opt=value" is "--opt value".
TEST_F(Host, OptionsAnywhereOnTheLine) {
  Package("a.dll", "a");
  Package("list.ini", "[CUSTOMFILES]\na.dll \\a.dll 1\n");
  Outcome after = RunHost({"install", "pkg", "list.ini", "--root", "late"}, work_);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(support::Exists(Work("late/spool/drivers/w32x86/a.dll")));
  Outcome equals = RunHost({"show", "--root=late", "--format=json"}, work_);
  EXPECT_EQ(equals.status, 0) << equals.err;
  EXPECT_NE(equals.out.find("\"name\": \"a.dll\""), std::string::npos) << equals.out;
  Outcome dashes = RunHost({"--root", "late", "check", "--strict", "--", "pkg", "list.ini"}, work_);
  EXPECT_EQ(dashes.status, 0) << dashes.err;
  Outcome dash = RunHost({"--root", "late", "check", "--", "--strict"}, work_);
  EXPECT_EQ(dash.status, 66) << "after --, --strict is the list file's path";
}

// An install that fails on a terminal shows its error box and goes on, whatever the options; with --pause the
// box waits for Enter, as a Windows box waits to be dismissed.
TEST_F(Host, AFailureOnATerminalWaitsOnlyWhenAskedTo) {
  Package("list.ini", "[CUSTOMFILES]\nmissing.dll \\missing.dll 1\n");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-q"}, {"--format", "json"}, {"--verbose"}}) {
    std::vector<std::string> args = {"--root", Work("root"), "install", "pkg/list.ini"};
    args.insert(args.end(), options.begin(), options.end());
    support::TerminalOutcome run = support::RunHostOnTerminal(args, work_);
    EXPECT_EQ(run.status, CFC_FILE_INVALID) << run.out;
    EXPECT_NE(run.out.find("*** Copying process FAILED ***"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Press Enter"), std::string::npos) << run.out;
  }
  support::TerminalOutcome paused = support::RunHostOnTerminal(
      {"--root", Work("root"), "--pause", "install", "pkg/list.ini"}, work_, "Press Enter to continue. ", "\n");
  EXPECT_TRUE(paused.waitedForReply) << paused.out;
  EXPECT_EQ(paused.status, CFC_FILE_INVALID) << paused.out;
  EXPECT_NE(paused.out.find("result: 1 (CFC_FILE_INVALID)"), std::string::npos) << paused.out;
}

// install's progress: on a terminal one line, redrawn for each file and cleared before the report; elsewhere
// nothing, unless --verbose asks for a line per file.
TEST_F(Host, ProgressIsOneLineOnATerminalAndNoneElsewhere) {
  for (const char* name : {"a.dll", "b.dll", "c.dll"}) Package(name, name);
  Package("list.ini", "[CUSTOMFILES]\na.dll \\a.dll 1\nb.dll \\b.dll 1\nc.dll \\c.dll 1\n");
  const std::string erase = "\r\033[K";
  support::TerminalOutcome terminal = support::RunHostOnTerminal({"--root", Work("root"), "install", "pkg/list.ini"}, work_);
  EXPECT_EQ(terminal.status, 0) << terminal.out;
  std::size_t report = terminal.out.find("files (into ");
  ASSERT_NE(report, std::string::npos) << terminal.out;
  EXPECT_EQ(terminal.out.substr(0, report), erase + "customcheck: installing 1 of 3: a.dll" + erase +
                                                "customcheck: installing 2 of 3: b.dll" + erase +
                                                "customcheck: installing 3 of 3: c.dll" + erase);
  Outcome piped = RunInRoot({"install", "pkg/list.ini"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "") << "no progress where standard error is no terminal";
  Outcome verbose = RunInRoot({"install", "--verbose", "pkg/list.ini"});
  EXPECT_NE(verbose.err.find("customcheck: installing 2 of 3: b.dll\n"), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find('\r'), std::string::npos) << verbose.err;
}

// From inside the package folder, the list is named as a package author first types it: every path that
// names the list works, for every command that takes one.
TEST_F(Host, TheListIsNamedFromInsideItsPackage) {
  Package("a.dll", "a");
  Package("list.ini", "[CUSTOMFILES]\na.dll \\a.dll 1\n");
  support::MakeDirectory(Work("other"));
  const struct {
    std::vector<std::string> operands;
    const char* directory;  // below the work folder
    const char* shown;      // how the list is named in check's summary
  } cases[] = {
      {{"list.ini"}, "pkg", "list.ini"},
      {{"./list.ini"}, "pkg", "./list.ini"},
      {{".", "list.ini"}, "pkg", "./list.ini"},
      {{"../pkg/list.ini"}, "pkg", "../pkg/list.ini"},
      {{"../pkg", "list.ini"}, "other", "../pkg/list.ini"},
  };
  for (const auto& c : cases) {
    std::string joined = c.directory;
    for (const std::string& operand : c.operands) joined += " " + operand;
    for (const char* command : {"check", "plan", "install"}) {
      std::vector<std::string> args = {"--root", Work("root"), command};
      args.insert(args.end(), c.operands.begin(), c.operands.end());
      Outcome outcome = RunHost(args, Work(c.directory));
      EXPECT_EQ(outcome.status, 0) << command << " in " << joined << "\n" << outcome.err;
      EXPECT_EQ(outcome.err, "") << command << " in " << joined;
      if (std::string(command) == "check") {
        EXPECT_EQ(outcome.out, std::string(c.shown) + ": accepted (0 errors, 0 warnings); exit status 0\n") << joined;
      }
    }
  }
  EXPECT_EQ(support::ReadFile(Work("root/spool/drivers/w32x86/a.dll")), "a");
}

// check of a list that is not there still reports, in every format, why: the finding the rules list for it,
// and the exit status of input that cannot be read.
TEST_F(Host, CheckOfAListThatIsNotThereReportsIt) {
  support::MakeDirectory(Work("pkg/folder.ini"));
  const struct {
    std::vector<std::string> operands;
    const char* rule;
  } cases[] = {
      {{"pkg/missing.ini"}, "list-missing"},
      {{"pkg", "missing.ini"}, "list-missing"},
      {{"nowhere/list.ini"}, "list-missing"},
      {{"pkg/folder.ini"}, "list-is-directory"},
  };
  for (const auto& c : cases) {
    for (const char* format : {"text", "json", "sarif"}) {
      std::vector<std::string> args = {"check", "--format", format};
      args.insert(args.end(), c.operands.begin(), c.operands.end());
      Outcome outcome = RunInRoot(args);
      SCOPED_TRACE(c.operands[0] + " as " + format);
      EXPECT_EQ(outcome.status, 66);
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
      EXPECT_EQ(outcome.err.rfind("customcheck: cannot read the ", 0), 0u) << outcome.err;
      if (std::string(format) == "text") {
        EXPECT_NE(outcome.out.find(": error: "), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("there is no list file to read; exit status 66"), std::string::npos) << outcome.out;
      } else {
        EXPECT_NE(outcome.out.find(std::string("\"") + c.rule + "\""), std::string::npos) << outcome.out;
      }
    }
  }
}

// A run that ends before its report says so in JSON too when JSON was asked for; and output that cannot be
// written is a failure, never a success.
TEST_F(Host, JsonErrorsAndWriteErrors) {
  Outcome usage = RunHost({"plan", "--format", "json", "--bogus", "pkg/list.ini"}, work_);
  EXPECT_EQ(usage.status, 64);
  EXPECT_NE(usage.out.find("\"status\": 64"), std::string::npos) << usage.out;
  Outcome missing = RunHost({"plan", "--format=json", "pkg/missing.ini"}, work_);
  EXPECT_EQ(missing.status, 66);
  EXPECT_NE(missing.out.find("\"status\": 66"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("cannot read the list file"), std::string::npos) << missing.out;

  int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
  close(full);
  Outcome help = RunHostWithOutput({"--help"}, work_, "/dev/full");
  EXPECT_EQ(help.status, 74);
  EXPECT_NE(help.err.find("customcheck: cannot write standard output: No space left on device"), std::string::npos)
      << help.err;
}

// Colour as GCC gives it: asked for, or never; auto gives none where standard output is no terminal.
TEST_F(Host, ColourInDiagnostics) {
  Package("list.ini", "[CUSTOMFILES]\na \\a 9\n");
  EXPECT_NE(RunHost({"check", "--color=always", "pkg/list.ini"}, work_).out.find("\x1b[1;31merror:\x1b[m"),
            std::string::npos);
  EXPECT_EQ(RunHost({"check", "--color=never", "pkg/list.ini"}, work_).out.find('\x1b'), std::string::npos);
  EXPECT_EQ(RunHost({"check", "pkg/list.ini"}, work_).out.find('\x1b'), std::string::npos);
  EXPECT_EQ(RunHost({"check", "--color=sometimes", "pkg/list.ini"}, work_).status, 64);
}

// Progress, as each file is taken up, on standard error: asked for with --verbose here, where standard error is
// no terminal; never with --quiet, which leaves only what went wrong and the result.
TEST_F(Host, ProgressAndQuiet) {
  Package("a.dll", "a");
  Package("b.dll", "b");
  Package("list.ini", "[CUSTOMFILES]\na.dll \\a.dll 1\nb.dll \\b.dll 1\nc.dll \\c.dll 1\n");
  Outcome verbose = RunInRoot({"install", "--verbose", "pkg/list.ini"});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_NE(verbose.err.find("customcheck: installing 1 of 3: a.dll\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("customcheck: installing 3 of 3: c.dll\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("trace: "), std::string::npos) << "the library's trace too";
  Outcome quiet = RunInRoot({"install", "-q", "pkg/list.ini"});
  EXPECT_EQ(quiet.status, 1);
  // The failed entry with the list's line it comes from, and the source as the host writes paths.
  EXPECT_EQ(quiet.out, "  pkg/list.ini:4: c.dll -> \\c.dll: not installed: the source pkg/c.dll is not found\n"
                       "result: 1 (CFC_FILE_INVALID)\n");
  EXPECT_EQ(quiet.err.find("installing"), std::string::npos);
}

TEST_F(Host, InstallReportsWhatIsOnDiskAndTheResult) {
  Package("a.dll", "a");
  Package("keep.ini", "new");
  Package("list.ini", "[CUSTOMREG]\nOpt,Count,0,0,3\nOpt,Name,1,0,Front tray\n0,0,0,0,0\n"
                      "[CUSTOMFILES]\na.dll \\a.dll 1\nkeep.ini \\keep.ini 2\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  support::WriteFile(Work("root/spool/drivers/w32x86/keep.ini"), "old");
  Outcome first = RunInRoot({"install", "pkg", "list.ini"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out,
            "files (into " + Work("root/spool/drivers/w32x86") + "):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  keep.ini -> \\keep.ini: left in place (it exists, and this mode never replaces it)\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count = dword:00000003: written\n"
            "  Opt\\Name = \"Front tray\": written\n"
            "result: 0 (CFC_SUCCESS)\n");
  EXPECT_EQ(first.err, "");
  Outcome again = RunInRoot({"install", "pkg", "list.ini"});
  EXPECT_NE(again.out.find("  Opt\\Count = dword:00000003: unchanged\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("  a.dll -> \\a.dll: copied\n"), std::string::npos) << "always replaced";
}

// Sub-keys with empty components name the keys Windows opens for them, and the report finds the values there:
// written, and shown by show where they are.
TEST_F(Host, ValuesBelowSubKeysWithEmptyComponents) {
  Package("list.ini", "[CUSTOMREG]\nTrail\\,V,0,0,1\n\\Lead,W,0,0,2\nA\\\\B,X,0,0,3\n\\,Y,0,0,4\n0,0,0,0,0\n"
                      "[CUSTOMFILES]\n0 0 0\n");
  Outcome install = RunInRoot({"install", "pkg/list.ini"});
  EXPECT_EQ(install.status, 0);
  EXPECT_EQ(install.out,
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Trail\\\\V = dword:00000001: written\n"
            "  \\Lead\\W = dword:00000002: written\n"
            "  A\\\\B\\X = dword:00000003: written\n"
            "  \\\\Y = dword:00000004: written\n"
            "result: 0 (CFC_SUCCESS)\n");
  Outcome show = RunInRoot({"show"});
  for (const char* line : {"  Trail\\V = dword:00000001\n", "  Lead\\W = dword:00000002\n", "  A\\B\\X = dword:00000003\n",
                           "  \\Y = dword:00000004\n"}) {
    EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;
  }
}

TEST_F(Host, AFailureShowsItsMessageAndItsCode) {
  Package("list.ini", "[CUSTOMFILES]\nmissing.dll \\m.dll 1\n");
  Outcome outcome = RunInRoot({"install", "pkg", "list.ini"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("*** Copying process FAILED ***\n\tFile NOT FOUND: `pkg\\missing.dll'."), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.out.find("  pkg/list.ini:2: missing.dll -> \\m.dll: not installed: the source pkg/missing.dll is "
                             "not found\nresult: 1 (CFC_FILE_INVALID)\n"),
            std::string::npos)
      << outcome.out;

  // A refused list: the rows the readers reject, where and why, before the result; as plan tells it, the
  // run stopped before any entry.
  Package("bad.ini", "[CUSTOMREG]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\na \\a 9\n");
  outcome = RunInRoot({"install", "pkg/bad.ini"});
  EXPECT_EQ(outcome.status, 5);
  const std::string refused = "pkg/bad.ini:5:6: error: copy mode '9' is not 0, 1, 2 or 3\n"
                              "the [CUSTOMFILES] section is rejected (customcheck check tells where)\n"
                              "result: 5 (CFC_FILELIST_FORMAT)";
  EXPECT_EQ(outcome.out, refused + "\n");
  EXPECT_EQ(RunInRoot({"plan", "pkg/bad.ini"}).out, refused + " expected\n");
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
  Outcome outcome = RunInRoot({"install", "pkg", "list.ini"});
  SetImmutable(store, false);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_NE(outcome.err.find("Can't set a value to the registry named as `One'. (ErrorCode = 5)"), std::string::npos)
      << outcome.err;
  const std::string why = ": not written: the registry did not keep the call's values: error 5: access is denied\n";
  // Each value as the list gives it (the registry holds none of them), at its line.
  EXPECT_NE(outcome.out.find("  pkg/list.ini:2: K\\One = dword:00000001" + why + "  pkg/list.ini:3: K\\Two = \"two\"" +
                             why + "result: 4 (CFC_REGISTRY_FAILURE)\n"),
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
  Outcome missingDirectory = RunInRoot({"install", "pkg/list.ini"});
  EXPECT_EQ(missingDirectory.status, 6);
  EXPECT_EQ(missingDirectory.out,
            "files (into " + Work("root/spool/drivers/w32x86") + "):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  pkg/list.ini:6: b.dll -> \\nodir\\b.dll: not installed: CopyFile of " +
                Work("root/spool/drivers/w32x86") + "/nodir/b.dll failed: "
            "error 3: the system cannot find the path specified\n"
            "  a.dll -> \\c.dll: not reached\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count = dword:00000003: not reached\n"
            "result: 6 (CFC_COPY_FAILURE)\n");

  // A destination found under another case is replaced, and the report says so: the name the list gives is
  // not the name on disk.
  Package("y.dll", "new y");
  Package("case.ini", "[CUSTOMFILES]\ny.dll \\y.dll 1\n");
  support::WriteFile(Work("root/spool/drivers/w32x86/Y.DLL"), "old Y");
  Outcome otherCase = RunInRoot({"install", "pkg/case.ini"});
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
  std::string pendingSource;
  {
    support::InUse held(destination);
    ASSERT_TRUE(held.held());
    Outcome plan = RunInRoot({"plan", "pkg", "list.ini"});
    EXPECT_EQ(plan.status, 0);
    EXPECT_NE(plan.out.find("busy.dll -> \\busy.dll: waits for the next start (the destination is in use)\n"),
              std::string::npos)
        << plan.out;
    Outcome install = RunInRoot({"install", "pkg", "list.ini"});
    EXPECT_EQ(install.status, 0);
    // The machine root given relative is made absolute before anything records it.
    std::regex waits("busy.dll -> \\\\busy.dll: waits for the next start \\(the destination is in use\\); the new content "
                     "is in (/\\S*/root/temp/OST[0-9a-f]+\\.tmp)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(install.out, match, waits)) << install.out;
    pendingSource = match[1];
    EXPECT_EQ(pendingSource.rfind(Work("root/temp/OST"), 0), 0u) << pendingSource;
    EXPECT_EQ(support::ReadFile(pendingSource), "new");
    Outcome show = RunInRoot({"show"});
    EXPECT_NE(show.out.find("  " + destination + " <- " + pendingSource + "\n"), std::string::npos) << show.out;
  }
  EXPECT_EQ(support::ReadFile(destination), "old");
  // From another directory, as a later session would run it.
  Outcome restart = RunHost({"--root", Work("root"), "restart"}, PackageDir());
  EXPECT_EQ(restart.status, 0) << restart.err;
  EXPECT_EQ(restart.out, "replaced " + destination + " with " + pendingSource + "\n");
  EXPECT_EQ(support::ReadFile(destination), "new");
  EXPECT_EQ(RunInRoot({"restart"}).out, "no replacements were pending\n");
}

TEST_F(Host, PlanChangesNothingAndForetellsTheInstall) {
  Package("a.dll", "a");
  Package("r.dat", "r");
  Package("list.ini", "[CUSTOMREG]\nOpt,Count,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 2\nr.dat \\r.dat 3\n"
                      "nope \\sub\\nope 1\n");
  Package("nope", "n");
  Outcome plan = RunInRoot({"plan", "pkg", "list.ini"});
  EXPECT_EQ(plan.status, 6);
  EXPECT_EQ(plan.out,
            "files (into " + Work("root/spool/drivers/w32x86") + "):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  r.dat -> \\r.dat: copied, read-only\n"
            "  pkg/list.ini:7: nope -> \\sub\\nope: not installed: CopyFile of " + Work("root/spool/drivers/w32x86") +
                "/sub/nope failed: error 3: the system cannot find the path specified\n"
            "values (below HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\):\n"
            "  Opt\\Count = dword:00000003: not reached\n"
            "result: 6 (CFC_COPY_FAILURE) expected\n");
  EXPECT_TRUE(fs::is_empty(Work("root"))) << "the plan made nothing in the machine";
  EXPECT_FALSE(support::IsReadOnly(Work("pkg/r.dat"))) << "nor touched the package";
  EXPECT_EQ(RunInRoot({"install", "pkg", "list.ini"}).status, 6) << "the install does what the plan said";
}

TEST_F(Host, CheckVerdictsAndFormats) {
  Package("good.ini", "[CUSTOMFILES]\n0 0 0\n");
  Package("bad.ini", "[CUSTOMREG]\nK,V,0\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  Outcome good = RunInRoot({"check", "pkg", "good.ini"});
  EXPECT_EQ(good.status, 0);
  EXPECT_NE(good.out.find("good.ini: accepted"), std::string::npos) << good.out;
  Outcome bad = RunInRoot({"check", "pkg", "bad.ini"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("bad.ini:2:"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(": error: "), std::string::npos) << bad.out;
  Outcome json = RunInRoot({"check", "--format", "json", "pkg", "bad.ini"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"accepted\": false"), std::string::npos) << json.out;
  EXPECT_TRUE(fs::is_empty(Work("root"))) << "check changes nothing";
}

TEST_F(Host, CheckStrictTurnsWarningsIntoFailure) {
  Package("a.dll", "a");
  Package("list.ini", "[CUSTOMFILES]\na.dll filter.dll 1\n");
  Outcome plain = RunInRoot({"check", "pkg", "list.ini"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("pkg/list.ini: accepted (0 errors, 1 warning); exit status 0, or 1 with --strict\n"),
            std::string::npos)
      << plain.out;
  Outcome strict = RunInRoot({"check", "--strict", "pkg", "list.ini"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("pkg/list.ini: rejected under --strict (0 errors, 1 warning): warnings count as errors; "
                            "exit status 1\n"),
            std::string::npos)
      << strict.out;
  Outcome json = RunInRoot({"check", "--strict", "--format", "json", "pkg/list.ini"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"accepted\": false"), std::string::npos) << "the document says what the exit says";
}

// What an install rejects for certain, check rejects too; and it names the file by the path as given.
TEST_F(Host, CheckRejectsWhatAnInstallWouldFailOn) {
  support::MakeDirectory(Work("pkg/folder"));
  Package("list.ini", "[CUSTOMREGS]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\nmissing.dll \\m.dll 1\nfolder \\f 1\n");
  Outcome outcome = RunInRoot({"check", "pkg/list.ini"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "pkg/list.ini:1:1: warning: '[CUSTOMREGS]' is not a section the installer reads, and its rows are "
            "ignored; did you mean '[CUSTOMREG]'?\n"
            "pkg/list.ini:5:1: error: source 'missing.dll' is not in the package: the copy stage would fail\n"
            "pkg/list.ini:6:1: error: source 'folder' is a directory, not a file: the copy stage would fail\n"
            "pkg/list.ini: rejected (2 errors, 1 warning): an install would fail; exit status 1\n");
}

// The README lists every rule of the checker, by the id JSON and SARIF give it, with its severity and
// meaning, and nothing else; its heading is the one that SARIF's helpUri leads to.
TEST(Readme, ListsEveryRuleOfTheChecker) {
  std::ifstream readme(CUSTOMCHECK_SOURCE_DIR "/README.md");
  std::string line;
  std::vector<std::string> listed;
  std::vector<std::string> headings;
  bool inRules = false;
  while (std::getline(readme, line)) {
    if (line.rfind("#", 0) == 0) headings.push_back(line);
    if (line == "<!-- rules -->") inRules = true;
    if (line == "<!-- end of rules -->") inRules = false;
    if (inRules && line.rfind("| `", 0) == 0) listed.push_back(line);
  }
  std::vector<std::string> rules;
  for (const customcheck::tool::RuleInfo& rule : customcheck::tool::Rules()) {
    rules.push_back(std::string("| `") + rule.id + "` | " + customcheck::tool::SeverityName(rule.severity) + " | " +
                    rule.summary + " |");
  }
  EXPECT_EQ(listed, rules);
  std::sort(rules.begin(), rules.end());
  EXPECT_EQ(std::adjacent_find(rules.begin(), rules.end()), rules.end()) << "every id names one rule";
  // GitHub's anchor of "#### Rules of `check`": the words in lower case, '-' between them, no code marks.
  EXPECT_NE(std::find(headings.begin(), headings.end(), "#### Rules of `check`"), headings.end());
}

// The man page is the whole interface: its OPTIONS section names exactly the options the parser takes.
TEST(HostManPage, NamesEveryOptionOfTheParser) {
  std::ifstream page(CUSTOMCHECK_SOURCE_DIR "/docs/customcheck.1.scd");
  ASSERT_TRUE(page.good());
  std::vector<std::string> documented;
  bool inOptions = false;
  std::regex item("^\\*(-[A-Za-z])\\*, \\*(--[a-z-]+)\\*|^\\*(--[a-z-]+)\\*");
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("# ", 0) == 0) inOptions = line == "# OPTIONS";
    std::smatch match;
    if (inOptions && std::regex_search(line, match, item)) documented.push_back(match[2].matched ? match[2] : match[3]);
  }
  EXPECT_EQ(documented, customcheck::tool::OptionNames());
}

// The README's example session: every "$ customcheck ..." line and the output below it (and "$ mkdir DIR"),
// replayed in a copy
// of the example package, with the times of day left out of the comparison and the directory it runs in
// standing for the README's /home/author.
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
    if (line.rfind("$ mkdir ", 0) == 0) {
      steps.push_back({line.substr(2), ""});
    } else if (line.rfind("$ customcheck ", 0) == 0) {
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
    if (args[0] == "mkdir") {
      ASSERT_EQ(args.size(), 2u) << command;
      support::MakeDirectory(Work(args[1]));
      continue;
    }
    Outcome outcome = RunHost(args, work_);
    for (std::size_t at; (at = outcome.out.find(work_)) != std::string::npos;) {
      outcome.out.replace(at, work_.size(), "/home/author");
    }
    EXPECT_EQ(std::regex_replace(outcome.out, time, "TIME"), std::regex_replace(expected, time, "TIME"))
        << "$ customcheck " << command;
  }
}

}  // namespace

namespace {

// The host's environment for one test: the locale that says what the terminal takes.
class Locale : public support::EnvironmentVariable {
 public:
  explicit Locale(const char* name) : EnvironmentVariable("LC_ALL", name) {}
};

// A SARIF URI's path as the file system names it: every %XX as its byte.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where a SARIF log's first result says its file is, as a path: its URI resolved against its base.
std::string ResultPath(const nlohmann::json& log) {
  const nlohmann::json& run = log["runs"][0];
  const nlohmann::json& artifact = run["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"];
  std::string uri = artifact["uri"];
  if (artifact.contains("uriBaseId")) {
    uri = run["originalUriBaseIds"][artifact["uriBaseId"].get<std::string>()]["uri"].get<std::string>() + uri;
  }
  if (uri.rfind("file://", 0) != 0) return "not a file URI: " + uri;
  return PercentDecoded(uri.substr(std::strlen("file://")));
}

// A SARIF log leads back to the list file by its URI, from the working directory or as a file URI, whatever
// its name holds; and a check that cannot run still writes a log, which says so, with the exit status as
// documented.
TEST_F(Host, SarifLogsLeadBackToTheList) {
  Locale utf8("C.UTF-8");
  for (const std::string directory : {"sp ace#1", "caf\xC3\xA9", "100%"}) {
    support::MakeDirectory(Work(directory));
    support::WriteFile(Work(directory + "/list.ini"), "[CUSTOMREG]\n0,0,0,0,0\n");
    for (const std::string& path : {directory + "/list.ini", Work(directory + "/list.ini")}) {
      Outcome outcome = RunHost({"check", "--format", "sarif", path}, work_);
      EXPECT_EQ(outcome.status, 1) << path << outcome.err;
      nlohmann::json log = nlohmann::json::parse(outcome.out);
      EXPECT_EQ(ResultPath(log), Work(directory + "/list.ini")) << outcome.out;
      EXPECT_EQ(log["runs"][0]["invocations"][0]["executionSuccessful"], true);
      EXPECT_EQ(log["runs"][0]["invocations"][0]["exitCode"], 1);
    }
  }

  struct Failure {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Failure failures[] = {
      {{"check", "--format", "sarif", "pkg/missing.ini"}, 66, "cannot read the list file 'pkg/missing.ini'"},
      {{"check", "--format=sarif", "nowhere", "list.ini"}, 66, "cannot read the package directory 'nowhere'"},
      {{"check", "--format", "sarif", "--bogus", "pkg/list.ini"}, 64, "unknown option '--bogus'"},
  };
  for (const Failure& failure : failures) {
    Outcome outcome = RunHost(failure.args, work_);
    EXPECT_EQ(outcome.status, failure.status) << failure.message;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    nlohmann::json invocation = nlohmann::json::parse(outcome.out)["runs"][0]["invocations"][0];
    EXPECT_EQ(invocation["executionSuccessful"], false);
    EXPECT_EQ(invocation["exitCode"], failure.status);
    std::string text = invocation["toolExecutionNotifications"][0]["message"]["text"];
    EXPECT_NE(text.find(failure.message), std::string::npos) << text;
  }
}

// Names and values beyond ASCII are the code page's on the machine and the terminal's on the screen.
TEST_F(Host, NamesBeyondAsciiAreShownForTheTerminal) {
  Package("caf\xC3\xA9.dll", "x");
  Package("list.ini", "[CUSTOMREG]\nK,V,1,0,caf\xE9\nK,W,1,0,5\x80\n0,0,0,0,0\n[CUSTOMFILES]\ncaf\xE9.dll \\caf\xE9.dll 1\n");
  {
    Locale utf8("C.UTF-8");
    Outcome install = RunInRoot({"install", "pkg", "list.ini"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_NE(install.out.find("caf\xC3\xA9.dll -> \\caf\xC3\xA9.dll: copied"), std::string::npos) << install.out;
    EXPECT_NE(install.out.find("K\\V = \"caf\xC3\xA9\": written"), std::string::npos) << install.out;
    Outcome show = RunInRoot({"show"});
    EXPECT_NE(show.out.find("(code page 1252)"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("  caf\xC3\xA9.dll\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("K\\V = \"caf\xC3\xA9\""), std::string::npos) << show.out;
    EXPECT_TRUE(support::Exists(Work("root/spool/drivers/w32x86/caf\xC3\xA9.dll"))) << "UTF-8 on the disk";
    // The registry store holds the code page's bytes, as REGEDIT4 does.
    EXPECT_NE(support::ReadFile(Work("root/registry.reg")).find("\"V\"=\"caf\xE9\""), std::string::npos);
  }
  {
    // A terminal that is not UTF-8 sees the bytes written out, never a stray byte.
    Locale ascii("C");
    Outcome plan = RunInRoot({"plan", "pkg", "list.ini"});
    EXPECT_NE(plan.out.find("caf\\xE9.dll -> \\caf\\xE9.dll: copied"), std::string::npos) << plan.out;
    for (unsigned char c : plan.out) EXPECT_LT(c, 0x80) << plan.out;
    // A JSON report is UTF-8 whatever the terminal takes.
    Outcome json = RunInRoot({"check", "--format", "json", "pkg", "list.ini"});
    EXPECT_NE(json.out.find("code page 1252 reads '\xC3\xA9'"), std::string::npos) << json.out;
    Outcome report = RunInRoot({"plan", "--format", "json", "pkg", "list.ini"});
    EXPECT_NE(report.out.find("\"source\": \"caf\xC3\xA9.dll\""), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("\"data\": \"\\\"caf\xC3\xA9\\\"\""), std::string::npos) << report.out;
    // 0x80 is the euro sign in code page 1252, not the character of its value.
    EXPECT_NE(report.out.find("\"data\": \"\\\"5\xE2\x82\xAC\\\"\""), std::string::npos) << report.out;
  }
}

// The plan reads names as the install does: a copy to NUL succeeds and keeps nothing, a refused name fails, and
// the plan says so in the install's words, the error included (it once said only "fails with
// CFC_COPY_FAILURE").
TEST_F(Host, PlanReadsNamesAsTheInstallDoes) {
  Package("a.dll", "x");
  Package("list.ini", "[CUSTOMFILES]\na.dll \\nul.dll 1\na.dll \\b.dll. 1\na.dll \\c|d.dll 1\n");
  Outcome plan = RunInRoot({"plan", "pkg", "list.ini"});
  EXPECT_EQ(plan.status, 6);
  EXPECT_NE(plan.out.find("a.dll -> \\nul.dll: copied\n"), std::string::npos) << plan.out;
  const std::string refused = "  pkg/list.ini:4: a.dll -> \\c|d.dll: not installed: CopyFile of " +
                              Work("root/spool/drivers/w32x86") + "/c|d.dll failed: error 123: the filename, "
                              "directory name, or volume label syntax is incorrect\n";
  EXPECT_NE(plan.out.find(refused), std::string::npos) << plan.out;
  Outcome install = RunInRoot({"install", "pkg", "list.ini"});
  EXPECT_EQ(install.status, 6);
  EXPECT_EQ(plan.out, install.out.substr(0, install.out.size() - 1) + " expected\n") << "one wording for both";
  EXPECT_TRUE(support::Exists(Work("root/spool/drivers/w32x86/b.dll")));
  EXPECT_FALSE(support::Exists(Work("root/spool/drivers/w32x86/nul.dll")));
  EXPECT_FALSE(support::Exists(Work("root/spool/drivers/w32x86/c|d.dll")));
}

TEST_F(Host, TheCodePageIsChosenForTheMachine) {
  Locale utf8("C.UTF-8");
  // SO (83 5C in code page 932) and a directory of that name: the 5C is no separator there.
  Package("\xE3\x82\xBD.dll", "so");
  Package("list.ini", "[CUSTOMFILES]\n\x83\x5C.dll \\\x83\x5C\\\x83\x5C.dll 1\n");
  fs::create_directories(Work("root/spool/drivers/w32x86/\xE3\x82\xBD"));
  Outcome install = RunInRoot({"--codepage", "932", "install", "pkg", "list.ini"});
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_NE(install.out.find("\xE3\x82\xBD.dll -> \\\xE3\x82\xBD\\\xE3\x82\xBD.dll: copied"), std::string::npos)
      << install.out;
  EXPECT_EQ(support::ReadFile(Work("root/spool/drivers/w32x86/\xE3\x82\xBD/\xE3\x82\xBD.dll")), "so");
  EXPECT_NE(RunInRoot({"--codepage", "932", "show"}).out.find("(code page 932)"), std::string::npos);
  // A package folder of that name on the command line: the list's path splits at its last separator, not at
  // SO's second byte.
  fs::create_directories(Work("\xE3\x82\xBD"));
  support::WriteFile(Work("\xE3\x82\xBD/\xE3\x82\xBD.dll"), "so");
  support::WriteFile(Work("\xE3\x82\xBD/list.ini"), "[CUSTOMFILES]\n\x83\x5C.dll \\\x83\x5C.dll 1\n");
  for (const char* command : {"check", "plan", "install"}) {
    Outcome named = RunInRoot({"--codepage", "932", command, "\xE3\x82\xBD/list.ini"});
    EXPECT_EQ(named.status, 0) << command << ": " << named.out << named.err;
  }
  EXPECT_EQ(support::ReadFile(Work("root/spool/drivers/w32x86/\xE3\x82\xBD.dll")), "so");
  // An argument the code page cannot write is refused before anything runs.
  Package("caf\xC3\xA9.ini", "[CUSTOMFILES]\n0 0 0\n");
  Outcome refused = RunInRoot({"--codepage=932", "check", "pkg", "caf\xC3\xA9.ini"});
  EXPECT_EQ(refused.status, 64);
  EXPECT_NE(refused.err.find("cannot be written in the machine's code page 932"), std::string::npos) << refused.err;
  // In the default code page it is a name like any other.
  EXPECT_EQ(RunInRoot({"check", "pkg", "caf\xC3\xA9.ini"}).status, 0);
}

// Names and values from a list file and the machine may hold a terminal's escape sequences; whatever the host
// prints, on either stream, shows them escaped.
TEST_F(Host, EscapeSequencesFromTheListAndTheMachineNeverReachTheTerminalRaw) {
  const std::string escape = "\x1b[2J\x1b]0;title\x07";
  Package("evil" + escape + ".dll", "content");
  // Windows refuses control characters in file names: the values carry them to show, the files to plan.
  Package("plain.dll", "content");
  Package("values.ini", "[CUSTOMREG]\nKey" + escape + ",Name" + escape + ",1,0,text" + escape +
                            "\n0,0,0,0,0\n[CUSTOMFILES]\nplain.dll \\plain.dll 1\n");
  Package("refused.ini", "[CUSTOMFILES]\nevil" + escape + ".dll \\evil" + escape + ".dll 1\n");
  Package("missing.ini", "[CUSTOMFILES]\ngone" + escape + ".dll \\gone.dll 1\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  support::WriteFile(Work("root/spool/drivers/w32x86/busy.dll"), "old");
  support::InUse held(Work("root/spool/drivers/w32x86/busy.dll"));
  Package("busy.ini", "[CUSTOMFILES]\nevil" + escape + ".dll \\busy.dll 1\n");
  const std::vector<std::vector<std::string>> commands = {
      {"plan", "pkg", "refused.ini"}, {"install", "pkg", "refused.ini"}, {"install", "pkg", "values.ini"},
      {"install", "pkg", "missing.ini"}, {"install", "pkg", "busy.ini"}, {"check", "pkg", "values.ini"},
      {"show"}, {"restart"}, {"show"}};
  for (const auto& command : commands) {
    Outcome outcome = RunInRoot(command);
    std::string shown = command[0] + (command.size() > 2 ? " " + command[2] : "");
    for (const std::string* stream : {&outcome.out, &outcome.err}) {
      for (char c : *stream) {
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            << shown << " printed the control byte " << static_cast<int>(c) << ":\n" << *stream;
        if (HasFailure()) return;
      }
    }
    // check says nothing of an accepted list's names, restart names no listed file; the others show some.
    if (command[0] != "check" && command[0] != "restart") {
      EXPECT_NE((outcome.out + outcome.err).find("\\x1B[2J"), std::string::npos)
          << shown << ": a name shown escaped\n" << outcome.out << outcome.err;
    }
  }
}

}  // namespace
