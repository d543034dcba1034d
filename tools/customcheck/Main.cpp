// customcheck: the command-line host of the library, for package authors. It stages an install as a setup
// script would make it, checks a list file, tells what an install would do, and shows the POSIX machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Cli.h"
#include "CodePage.h"
#include "Commands.h"
#include "Escape.h"
#include "HostMachine.h"
#include "Machine.h"
#include "MachineState.h"
#include "RunReport.h"
#include "Sarif.h"
#include "WindowsNames.h"

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif

using namespace customcheck::tool;

namespace {

// The --format asked for, also on a command line that could not be read as a whole.
std::string WantedFormat(const std::vector<std::string>& args) {
  std::string format;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i].rfind("--format=", 0) == 0) format = args[i].substr(std::strlen("--format="));
    if (args[i] == "--format" && i + 1 < args.size()) format = args[i + 1];
  }
  return format;
}

bool gJson = false;
bool gSarif = false;

// A failure that ends the run before any report: one line on standard error, and as a JSON document or a
// SARIF log on standard output when one was asked for, so that a CI job that keeps the log sees the failure.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "customcheck: %s\n", message.c_str());
  if (gJson) {
    nlohmann::json document = {{"version", kReportVersion},
                               {"error", {{"status", status}, {"message", ForJson(message)}}}};
    std::fputs((document.dump(2) + "\n").c_str(), stdout);
  }
  if (gSarif) std::fputs(FormatSarifFailure(status, message).c_str(), stdout);
  return status;
}

int UsageError(const std::string& message) { return Fail(kExitUsage, message + " (see 'customcheck --help')"); }

int Fail(const HostProblem& problem) {
  return problem.usage ? UsageError(problem.message) : Fail(problem.status, problem.message);
}

// Output that could not be written ends the run with a failure, as a command-line tool must not report
// success for a result nobody got.
int Finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int error = errno;
    std::fprintf(stderr, "customcheck: cannot write standard output: %s\n", std::strerror(error));
    std::fflush(stderr);
    return kExitIo;
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) return kExitIo;
  return status;
}

bool UseColor(const Invocation& invocation) {
  if (invocation.color == "never") return false;
  if (invocation.color == "always") return true;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return IsTerminal(stdout);
}

// The working directory in UTF-8, where a SARIF log's relative paths start; "" when it cannot be had.
std::string WorkingDirectory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::current_path(error);
  return error ? std::string() : directory.u8string();
}

int RunCheck(const Invocation& invocation, const ListInputs& inputs) {
  CheckReport report = CheckList(inputs.packageDir, inputs.listPath);
  if (invocation.strict) report.accepted = report.accepted && report.Count(Severity::kWarning) == 0;
  // A list that is not there is the input missing, as for every command, even with its report written.
  int status = !inputs.unreadable.empty() ? kExitNoInput : report.accepted ? 0 : 1;
  if (invocation.format == "json") {
    std::fputs(FormatJson(report, inputs.shownPath).c_str(), stdout);
  } else if (invocation.format == "sarif") {
    SarifRun run = {WorkingDirectory(), status};
    run.failure = inputs.unreadable;
    std::fputs(FormatSarif(report, inputs.shownPath, run).c_str(), stdout);
  } else {
    CheckReport shown = report;
    if (invocation.quiet) {
      shown.findings.clear();
      for (const Finding& finding : report.findings) {
        if (finding.severity == Severity::kError) shown.findings.push_back(finding);
      }
    }
    std::fputs(FormatText(shown, inputs.shownPath, UseColor(invocation)).c_str(), stdout);
    std::fputs(FormatSummary(report, inputs.shownPath, invocation.strict).c_str(), stdout);
  }
  return status;
}

int RunInstallOrPlan(const Invocation& invocation, const ListInputs& inputs) {
  RunReport report;
  ProgressOptions progress;
  progress.lines = invocation.verbose;
  progress.redrawn = !invocation.verbose && !invocation.quiet && IsTerminal(stderr);
  progress.trace = invocation.verbose;
  int status = invocation.command == "install" ? Install(inputs, &report, progress) : Plan(inputs, &report);
  if (status == kExitSoftware) return status;
  if (invocation.format == "json") {
    std::fputs(RunReportJson(report).c_str(), stdout);
  } else {
    std::fputs(RunReportText(report, invocation.quiet, UseColor(invocation)).c_str(), stdout);
  }
  return status;
}

int RunCommandLine(const std::vector<std::string>& args) {
  std::string wanted = WantedFormat(args);
  gJson = wanted == "json";
  Invocation invocation;
  std::string error;
  bool parsed = ParseCommandLine(args, &invocation, &error);
  // Only check writes SARIF: another command's --format sarif is a usage error of that command.
  gSarif = wanted == "sarif" && invocation.command == "check";
  if (!parsed) return UsageError(error);
  gJson = invocation.format == "json";
  gSarif = invocation.format == "sarif";
  if (invocation.version) {
    std::printf("customcheck %s\n", CUSTOMCHECK_VERSION);
    return 0;
  }
  if (!invocation.unavailable.empty()) {
    return Fail(kExitUnavailable, "'" + invocation.unavailable + "' belongs to the POSIX machine, which this platform does not have");
  }
  if (invocation.help) {
    std::string topic = !invocation.helpTopic.empty() ? invocation.helpTopic : invocation.command;
    std::string text = topic.empty() ? HelpText() : CommandHelp(topic);
    if (text.empty()) return UsageError("no command '" + topic + "' to tell about" + CommandSuggestion(topic));
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (invocation.command.empty()) return UsageError("a command is needed");
  if (HostProblem problem = UseMachineOptions(invocation); problem.status != 0) return Fail(problem);
  // What the host prints from the machine is converted for the terminal; JSON and SARIF are UTF-8.
  ShowAs(invocation.format == "text" ? platform::codepage::TerminalDisplay() : platform::codepage::Display::kUtf8);
  const std::string& command = invocation.command;
  if (HostProblem problem = SettleMachineRoot(command); problem.status != 0) return Fail(problem);
  if (int machineStatus = 0; RunMachineCommand(invocation, &machineStatus)) return machineStatus;
  ListInputs inputs;
  int status = 0;
  if (!ResolveInputs(command, invocation.operands, &inputs, &status)) return status;
  if (command == "check") return RunCheck(invocation, inputs);
  return RunInstallOrPlan(invocation, inputs);
}

}  // namespace

namespace customcheck::tool {

bool ResolveInputs(const std::string& command, const std::vector<std::string>& given, ListInputs* inputs,
                   int* status) {
  if (given.empty() || given.size() > 2) {
    *status = UsageError(command + " takes the list file's path, or PACKAGE_DIR and the list file's name in it");
    return false;
  }
  // The operands as the export takes them, in the machine's code page.
  std::vector<std::string> operands;
  for (const std::string& operand : given) {
    std::string text;
    if (!ToMachineText(operand, &text)) {
      *status = Fail(kExitUsage, "'" + ShownHostText(operand) + "' cannot be written in the machine's code page " +
                                     std::to_string(platform::codepage::Ansi()));
      return false;
    }
    operands.push_back(text);
  }
  // The operands are in the code page now: their separators are found by its characters.
  const unsigned codePage = platform::codepage::Ansi();
  if (operands.size() == 2) {
    inputs->packageDir = operands[0];
    inputs->listFile = operands[1];
    bool separated = platform::names::EndsInSeparator(operands[0], codePage);
    inputs->shownPath = operands[0] + (separated ? "" : std::string(1, platform::machine::kNativeSeparator)) + operands[1];
  } else {
    const std::string& path = operands[0];
    platform::names::AnsiSplit split = platform::names::SplitAtLastName(path, codePage);
    inputs->packageDir = !split.separated ? "." : (split.directory.empty() ? path.substr(0, 1) : split.directory);
    inputs->listFile = split.name;
    inputs->shownPath = path;
  }
  inputs->listPath = inputs->packageDir + "\\" + inputs->listFile;
  // A directory is looked up without its trailing separators: the platform finds nothing for such a name.
  std::string directory = inputs->packageDir;
  while (directory.size() > 1 && platform::names::EndsInSeparator(directory, codePage)) directory.pop_back();
  FileState list = StatFile(inputs->listPath);
  std::string problem;
  if (!IsDirectory(directory)) {
    problem = "cannot read the package directory '" + Shown(inputs->packageDir) + "'";
  } else if (!list.exists || list.directory) {
    problem = "cannot read the list file '" + Shown(inputs->shownPath) + "' (the name '" + Shown(inputs->listFile) +
              "' inside '" + Shown(inputs->packageDir) + "')";
  }
  if (problem.empty()) return true;
  // check still reports the list's findings, in its format; the line on standard error says why it exits 66.
  if (command == "check") {
    std::fprintf(stderr, "customcheck: %s\n", problem.c_str());
    inputs->unreadable = problem;
    return true;
  }
  *status = Fail(kExitNoInput, problem);
  return false;
  return true;
}

}  // namespace customcheck::tool

int main(int argc, char** argv) { return Finish(RunCommandLine(std::vector<std::string>(argv + 1, argv + argc))); }
