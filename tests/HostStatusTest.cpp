// The host's exit statuses for what a user may type, one table on both hosts: 64 for a usage error, 69 for a
// command or option that belongs to the POSIX machine where there is none (Windows), the option rules of
// getopt_long (the last of a repeated option wins, a unique prefix names its option, a flag takes no value).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "TestMachine.h"

namespace {

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

class HostStatus : public support::TestMachine {};

TEST_F(HostStatus, OneTableOnBothHosts) {
  WriteList("[CUSTOMFILES]\n0 0 0\n");
  const std::string list = PackagePath("list.ini");
  const std::string missing = PackagePath("no-such-root");
  struct Row {
    std::vector<std::string> args;
    int posix;
    int windows;
    const char* fragment;  // in standard output for status 0, in standard error otherwise ("" for anything)
  };
  const Row rows[] = {
      {{"--verb", "--version"}, 0, 0, "customcheck 1."},
      {{"--format", "json", "--format", "text", "check", list}, 0, 0, ": accepted (0 errors, 0 warnings)"},
      {{"--format", "text", "check", "--format=json", list}, 0, 0, "\"accepted\": true"},
      {{"--form=json", "check", list}, 0, 0, "\"accepted\": true"},
      {{"--strict=yes", "check", list}, 64, 64, "option '--strict' takes no value, not 'yes'"},
      {{"check", "--quiet=1", list}, 64, 64, "option '--quiet' takes no value, not '1'"},
      {{"--co", "never", "check", list}, 64, 64, "option '--co' is ambiguous: it may be --codepage or --color"},
      {{"help", "instal"}, 64, 64, "no command 'instal' to tell about; did you mean 'install'?"},
      {{"bogus"}, 64, 64, "unknown command 'bogus'"},
      {{"--bogus", "check", list}, 64, 64, "unknown option '--bogus'"},
      {{"show", "--help"}, 0, 69, "show"},
      {{"restart"}, 0, 69, ""},
      {{"--root", missing, "show"}, 66, 69, ""},
      {{"--codepage", "932", "check", list}, 0, 69, ""},
      {{"--pause", "check", list}, 0, 69, ""},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const std::string& arg : row.args) joined += arg + " ";
    support::HostOutcome outcome = support::RunHostProcess(row.args, PackageDir());
    const int expected = kPosix ? row.posix : row.windows;
    EXPECT_EQ(outcome.status, expected) << joined << "\n" << outcome.out << outcome.err;
    const std::string& text = expected == 0 ? outcome.out : outcome.err;
    EXPECT_NE(text.find(row.fragment), std::string::npos) << joined << "\n" << text;
    if (expected == 69) {
      EXPECT_NE(outcome.err.find("belongs to the POSIX machine"), std::string::npos) << joined << outcome.err;
    }
  }
}

}  // namespace
