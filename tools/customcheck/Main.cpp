// customcheck: the command-line host of the library, for package authors. It stages an install as a setup
// script would make it, checks a list file, tells what an install would do, and shows the POSIX machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Check.h"
#include "Commands.h"
#include "Escape.h"
#include "MachineState.h"
#include "Platform.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "posix/MachineRoot.h"
#endif

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif

using namespace customcheck::tool;

namespace {

struct Command {
  const char* name;
  const char* arguments;
  const char* summary;
  const char* details;
};

const Command kCommands[] = {
    {"install", "PACKAGE_DIR LIST_FILE", "install a package as its setup script would",
     "Calls CustomFileCheckUnderDir once with PACKAGE_DIR and LIST_FILE, then reports each listed file (copied,\n"
     "left in place, or waiting for the next start) and each listed value as the machine holds them afterwards.\n"
     "The exit status is the result code, 0 to 6.\n"},
    {"check", "[--strict] [--format text|json] PACKAGE_DIR LIST_FILE", "check a list file, changing nothing",
     "Reads LIST_FILE with the library's own readers and reports every problem they reject, at its line and\n"
     "column, and what they accept but is probably wrong. Exit status 0 when the list would be accepted, 1 when\n"
     "not; with --strict warnings count as problems.\n"},
    {"plan", "PACKAGE_DIR LIST_FILE", "tell what an install would do here, changing nothing",
     "Runs the library's stages over a dry-run layer: each file's copy, the files left in place and why, the\n"
     "destinations in use that would wait for the next start, the failures with their messages, and the values\n"
     "that would be written. The exit status is the result code an install would return.\n"},
    {"restart", "", "apply the pending replacements, as the next system start would",
     "Moves each temporary file recorded for the next start over its destination, in order, removing each\n"
     "entry from the list once it is done. A replacement that fails is reported on standard error, and so is\n"
     "a line of the list that records none (it is kept); either makes the exit status 74. POSIX machine only.\n"},
    {"show", "", "show the machine: driver directory, values, pending replacements",
     "Lists the printer-driver directory's files with their read-only flag, size and last-write time, the values\n"
     "below the driver key, and the replacements waiting for the next start. POSIX machine only.\n"},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: customcheck [--root DIR] COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const Command& command : kCommands) std::fprintf(out, "  %-8s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\noptions:\n"
               "  --root DIR   the POSIX machine's root directory (else $CUSTOMCHECK_ROOT, else\n"
               "               ${XDG_DATA_HOME:-$HOME/.local/share}/customcheck)\n"
               "  --help       this text; `customcheck COMMAND --help` tells about one command\n"
               "  --version    the program's version\n");
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "customcheck: %s\n", message.c_str());
  std::fprintf(stderr, "Try 'customcheck --help'.\n");
  return kExitUsage;
}

int RunCheck(std::vector<std::string> args) {
  bool strict = false;
  bool json = false;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--strict") {
      strict = true;
    } else if (args[i] == "--format" || args[i].rfind("--format=", 0) == 0) {
      std::string format = args[i] == "--format" ? (i + 1 < args.size() ? args[++i] : "") : args[i].substr(9);
      if (format != "text" && format != "json") return UsageError("--format takes text or json");
      json = format == "json";
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError("check: unknown option '" + args[i] + "'");
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 2) return UsageError("check takes PACKAGE_DIR and LIST_FILE");
  std::string listPath;
  if (!CheckInputs(operands[0], operands[1], &listPath)) return kExitNoInput;
  CheckReport report = CheckList(operands[0], listPath);
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const Finding& finding : report.findings) ++(finding.severity == Severity::kError ? errors : warnings);
  if (json) {
    std::fputs(FormatJson(report, operands[1]).c_str(), stdout);
  } else {
    std::fputs(FormatText(report, operands[1]).c_str(), stdout);
    std::printf("%s: %s (%zu error%s, %zu warning%s)\n", operands[1].c_str(),
                report.accepted ? "accepted" : "rejected", errors, errors == 1 ? "" : "s", warnings,
                warnings == 1 ? "" : "s");
  }
  return (!report.accepted || (strict && warnings > 0)) ? 1 : 0;
}

// The POSIX machine's root, settled once before a command that uses it runs: made absolute and pinned in
// CUSTOMCHECK_ROOT, so that the library and the host agree on it and nothing recorded in the machine depends
// on the working directory. Returns 0, or the exit status after a line on standard error.
int SettleMachineRoot() {
#ifdef _WIN32
  return 0;
#else
  std::string problem = platform::posix::MachineRootProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "customcheck: %s\n", problem.c_str());
    return kExitUsage;
  }
  std::string root = platform::posix::MachineRoot();
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
  struct stat info;
  if (stat(root.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "customcheck: the machine root %s is not a directory\n", Quote(root, 400).c_str());
    return kExitNoInput;
  }
  return 0;
#endif
}

}  // namespace

namespace customcheck::tool {

bool CheckInputs(const std::string& packageDir, const std::string& listFile, std::string* listPath) {
  FileState package = StatFile(packageDir);
  if (!package.exists || !package.directory) {
    std::fprintf(stderr, "customcheck: cannot read the package directory '%s'\n", packageDir.c_str());
    return false;
  }
  *listPath = packageDir + "\\" + listFile;
  FileState list = StatFile(*listPath);
  if (!list.exists || list.directory) {
    std::fprintf(stderr, "customcheck: cannot read the list file '%s' in '%s'\n", listFile.c_str(), packageDir.c_str());
    return false;
  }
  return true;
}

}  // namespace customcheck::tool

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t next = 0;
  while (next < args.size() && args[next].size() > 1 && args[next][0] == '-') {
    const std::string& option = args[next];
    if (option == "--help" || option == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("customcheck %s\n", CUSTOMCHECK_VERSION);
      return 0;
    }
    if (option == "--root" || option.rfind("--root=", 0) == 0) {
      std::string root = option == "--root" ? (next + 1 < args.size() ? args[++next] : "") : option.substr(7);
      if (root.empty()) return UsageError("--root needs a directory");
#ifdef _WIN32
      return UsageError("--root is for the POSIX machine; on Windows the machine is the system itself");
#else
      setenv("CUSTOMCHECK_ROOT", platform::posix::AbsolutePath(root).c_str(), 1);
#endif
      ++next;
      continue;
    }
    return UsageError("unknown option '" + option + "'");
  }
  if (next >= args.size()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const Command* command = FindCommand(args[next]);
  if (command == nullptr) return UsageError("unknown command '" + args[next] + "'");
  std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: customcheck [--root DIR] %s %s\n\n%s", command->name, command->arguments,
                  command->details);
      return 0;
    }
  }
  std::string name = command->name;
  if (name == "check") return RunCheck(rest);
  if (name == "restart" || name == "show") {
    if (!rest.empty()) return UsageError(name + " takes no arguments");
  } else if (rest.size() != 2) {
    return UsageError(name + " takes PACKAGE_DIR and LIST_FILE");
  }
  if (int status = SettleMachineRoot()) return status;
  if (name == "restart") return Restart();
  if (name == "show") return Show();
  return name == "install" ? Install(rest[0], rest[1]) : Plan(rest[0], rest[1]);
}
