// The command-line host as a user runs it: its process, its output and its exit status, for each command,
// and the example session of the README replayed line by line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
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

#include "TestMachine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Runs the host with args in directory, standard input empty.
Outcome RunHost(const std::vector<std::string>& args, const std::string& directory) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::string saved = fs::current_path().string();
  fs::current_path(directory);
  pid_t child = -1;
  int spawned = posix_spawn(&child, CUSTOMCHECK_HOST, &actions, nullptr, argv.data(), environ);
  fs::current_path(saved);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  EXPECT_EQ(spawned, 0);
  // Standard error is small; read standard output first, then the rest.
  outcome.out = Drain(out[0]);
  outcome.err = Drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class Host : public support::TestMachine {
 protected:
  void SetUp() override {
    support::TestMachine::SetUp();
    // As the working directory names itself, so that the absolute paths the host prints can be compared.
    support::MakeDirectory(PackageDir() + "/../work/pkg");
    work_ = fs::canonical(PackageDir() + "/../work").string();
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
      {{"install", "--help"}, 0, "usage: customcheck [--root DIR] install PACKAGE_DIR LIST_FILE"},
      {{"check", "--help"}, 0, "--strict"},
      {{}, 64, "usage:"},
      {{"bogus"}, 64, "customcheck: unknown command 'bogus'"},
      {{"install", "pkg"}, 64, "install takes PACKAGE_DIR and LIST_FILE"},
      {{"show", "extra"}, 64, "show takes no arguments"},
      {{"check", "--format", "xml", "pkg", "list.ini"}, 64, "--format takes text or json"},
      {{"install", "nowhere", "list.ini"}, 66, "cannot read the package directory 'nowhere'"},
      {{"install", "pkg", "missing.ini"}, 66, "cannot read the list file 'missing.ini'"},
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
            "files (into " + Work("root/spool/drivers/w32x86") + "):\n"
            "  a.dll -> \\a.dll: copied\n"
            "  keep.ini -> \\keep.ini: left in place\n"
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
  EXPECT_NE(outcome.out.find("  missing.dll -> \\m.dll: not installed\nresult: 1 (CFC_FILE_INVALID)\n"),
            std::string::npos)
      << outcome.out;

  Package("bad.ini", "[CUSTOMFILES]\na \\a 9\n");
  outcome = Run({"install", "pkg", "bad.ini"});
  EXPECT_EQ(outcome.status, 5);
  EXPECT_NE(outcome.out.find("result: 5 (CFC_FILELIST_FORMAT)"), std::string::npos);
}

TEST_F(Host, ADestinationInUseWaitsForTheNextStart) {
  Package("busy.dll", "new");
  Package("list.ini", "[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  std::string destination = Work("root/spool/drivers/w32x86/busy.dll");
  support::WriteFile(destination, "old");
  std::smatch match;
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
    // The machine root given relative is made absolute before anything records it.
    std::regex waits("busy.dll -> \\\\busy.dll: waits for the next start; the new content is in (/\\S*/root/temp/OST[0-9a-f]+\\.tmp)\n");
    ASSERT_TRUE(std::regex_search(install.out, match, waits)) << install.out;
    EXPECT_EQ(match[1].str().rfind(Work("root/temp/OST"), 0), 0u) << match[1];
    EXPECT_EQ(support::ReadFile(match[1]), "new");
    Outcome show = Run({"show"});
    EXPECT_NE(show.out.find("  " + destination + " <- " + match[1].str() + "\n"), std::string::npos) << show.out;
  }
  EXPECT_EQ(support::ReadFile(destination), "old");
  // From another directory, as a later session would run it.
  Outcome restart = RunHost({"--root", Work("root"), "restart"}, PackageDir());
  EXPECT_EQ(restart.status, 0) << restart.err;
  EXPECT_EQ(restart.out, "replaced " + destination + " with " + match[1].str() + "\n");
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
            "files (into " + Work("root/spool/drivers/w32x86") + "):\n"
            "  a.dll -> \\a.dll: copy\n"
            "  r.dat -> \\r.dat: copy, read-only\n"
            "  nope -> \\sub\\nope: fails with CFC_COPY_FAILURE\n"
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
  Package("list.ini", "[CUSTOMFILES]\nabsent.dll filter.dll 1\n");
  EXPECT_EQ(Run({"check", "pkg", "list.ini"}).status, 0);
  Outcome strict = Run({"check", "--strict", "pkg", "list.ini"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("warning:"), std::string::npos) << strict.out;
}

// The README's example session: every "$ customcheck ..." line and the output below it, replayed in a copy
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
    for (std::size_t at; (at = outcome.out.find(work_)) != std::string::npos;) {
      outcome.out.replace(at, work_.size(), "/home/author");
    }
    EXPECT_EQ(std::regex_replace(outcome.out, time, "TIME"), std::regex_replace(expected, time, "TIME"))
        << "$ customcheck " << command;
  }
}

}  // namespace

namespace {

// Names and values from a list file and the machine may hold a terminal's escape sequences; whatever the host
// prints, on either stream, shows them escaped.
TEST_F(Host, EscapeSequencesFromTheListAndTheMachineNeverReachTheTerminalRaw) {
  const std::string escape = "\x1b[2J\x1b]0;title\x07";
  Package("evil" + escape + ".dll", "content");
  Package("values.ini", "[CUSTOMREG]\nKey" + escape + ",Name" + escape + ",1,0,text" + escape +
                            "\n0,0,0,0,0\n[CUSTOMFILES]\nevil" + escape + ".dll \\evil" + escape + ".dll 1\n");
  Package("missing.ini", "[CUSTOMFILES]\ngone" + escape + ".dll \\gone.dll 1\n");
  support::MakeDirectory(Work("root/spool/drivers/w32x86"));
  support::WriteFile(Work("root/spool/drivers/w32x86/busy.dll"), "old");
  support::InUse held(Work("root/spool/drivers/w32x86/busy.dll"));
  Package("busy.ini", "[CUSTOMFILES]\nevil" + escape + ".dll \\busy.dll 1\n");
  const std::vector<std::vector<std::string>> commands = {
      {"plan", "pkg", "values.ini"}, {"install", "pkg", "values.ini"}, {"install", "pkg", "missing.ini"},
      {"install", "pkg", "busy.ini"}, {"check", "pkg", "values.ini"},   {"show"}, {"restart"}, {"show"}};
  for (const auto& command : commands) {
    Outcome outcome = Run(command);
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
