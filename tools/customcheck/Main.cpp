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

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif

using namespace customcheck::tool;

namespace {

#ifdef _WIN32
constexpr char kNativeSeparator = '\\';
#else
constexpr char kNativeSeparator = '/';
#endif

struct Command {
  const char* name;
  const char* arguments;
  const char* summary;
  const char* details;
};

const Command kCommands[] = {
    {"install", "PACKAGE_DIR/LIST_FILE | PACKAGE_DIR LIST_FILE", "install a package as its setup script would",
     "Calls CustomFileCheckUnderDir once with the package directory and the list file's name in it, then\n"
     "reports each listed file (copied, left in place and why, waiting for the next start, or not installed\n"
     "with the failing call and its error) and each listed value. A list the readers refuse is shown as check\n"
     "shows it. The exit status is the result code, 0 to 6.\n"},
    {"check", "[--strict] [--format text|json] PACKAGE_DIR/LIST_FILE | PACKAGE_DIR LIST_FILE",
     "check a list file, changing nothing",
     "Reads the list file with the library's own readers and reports, at its line and column, every problem\n"
     "that makes an install fail for certain (errors) and what is accepted but probably wrong (warnings).\n"
     "Exit status 0 when there is no error, 1 when there is one; with --strict warnings count as errors.\n"},
    {"plan", "PACKAGE_DIR/LIST_FILE | PACKAGE_DIR LIST_FILE", "tell what an install would do here, changing nothing",
     "Runs the library's own run sequence over a dry-run layer: each file's copy, the files left in place and\n"
     "why, the destinations in use that would wait for the next start, the failures with their messages, and\n"
     "the values that would be written. It cannot foresee a call that fails only when it is made (a full disk,\n"
     "a file locked meanwhile). The exit status is the result code an install would return.\n"},
    {"restart", "", "apply the pending replacements, as the next system start would",
     "Moves each temporary file recorded for the next start over its destination, in order, and empties the\n"
     "list. POSIX machine only.\n"},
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
  ListInputs inputs;
  int status = 0;
  if (!ResolveInputs("check", operands, &inputs, &status)) return status;
  CheckReport report = CheckList(inputs.packageDir, inputs.listPath);
  if (strict) report.accepted = report.accepted && report.Count(Severity::kWarning) == 0;
  if (json) {
    std::fputs(FormatJson(report, inputs.shownPath).c_str(), stdout);
  } else {
    std::fputs(FormatText(report, inputs.shownPath).c_str(), stdout);
    std::fputs(FormatSummary(report, inputs.shownPath, strict).c_str(), stdout);
  }
  return report.accepted ? 0 : 1;
}

}  // namespace

namespace customcheck::tool {

bool ResolveInputs(const std::string& command, const std::vector<std::string>& operands, ListInputs* inputs,
                   int* status) {
  if (operands.empty() || operands.size() > 2) {
    *status = UsageError(command + " takes the list file's path, or PACKAGE_DIR and the list file's name in it");
    return false;
  }
  if (operands.size() == 2) {
    inputs->packageDir = operands[0];
    inputs->listFile = operands[1];
    bool separated = !operands[0].empty() && (operands[0].back() == '/' || operands[0].back() == '\\');
    inputs->shownPath = operands[0] + (separated ? "" : std::string(1, kNativeSeparator)) + operands[1];
  } else {
    const std::string& path = operands[0];
    std::size_t slash = path.find_last_of("/\\");
    inputs->packageDir = slash == std::string::npos ? "." : (slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
    inputs->listFile = slash == std::string::npos ? path : path.substr(slash + 1);
    inputs->shownPath = path;
  }
  inputs->listPath = inputs->packageDir + "\\" + inputs->listFile;
  // A directory is looked up without its trailing separators: the platform finds nothing for such a name.
  std::string directory = inputs->packageDir;
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
  FileState package = StatFile(directory);
  if (!package.exists || !package.directory) {
    std::fprintf(stderr, "customcheck: cannot read the package directory '%s'\n", Shown(inputs->packageDir).c_str());
    *status = kExitNoInput;
    return false;
  }
  FileState list = StatFile(inputs->listPath);
  if (!list.exists || list.directory) {
    std::fprintf(stderr, "customcheck: cannot read the list file '%s' (the name '%s' inside '%s')\n",
                 Shown(inputs->shownPath).c_str(), Shown(inputs->listFile).c_str(), Shown(inputs->packageDir).c_str());
    *status = kExitNoInput;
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
      setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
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
    return name == "restart" ? Restart() : Show();
  }
  ListInputs inputs;
  int status = 0;
  if (!ResolveInputs(name, rest, &inputs, &status)) return status;
  return name == "install" ? Install(inputs) : Plan(inputs);
}
