// customcheck: the command-line host of the library, for package authors. It stages an install as a setup
// script would make it, checks a list file, tells what an install would do, and shows the POSIX machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif

using namespace customcheck::tool;

namespace {

// Whether JSON was asked for, also on a command line that could not be read as a whole.
bool WantsJson(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--format=json" || (args[i] == "--format" && i + 1 < args.size() && args[i + 1] == "json")) {
      return true;
    }
  }
  return false;
}

bool gJson = false;

// A failure that ends the run before any report: one line on standard error, and as a JSON document on
// standard output when JSON was asked for.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "customcheck: %s\n", message.c_str());
  if (gJson) {
    nlohmann::json document = {{"version", kReportVersion},
                               {"error", {{"status", status}, {"message", ForJson(message)}}}};
    std::fputs((document.dump(2) + "\n").c_str(), stdout);
  }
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

int RunCheck(const Invocation& invocation, const ListInputs& inputs) {
  CheckReport report = CheckList(inputs.packageDir, inputs.listPath);
  if (invocation.strict) report.accepted = report.accepted && report.Count(Severity::kWarning) == 0;
  if (invocation.format == "json") {
    std::fputs(FormatJson(report, inputs.shownPath).c_str(), stdout);
  } else if (invocation.format == "sarif") {
    std::fputs(FormatSarif(report, inputs.shownPath).c_str(), stdout);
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
  return report.accepted ? 0 : 1;
}

int RunInstallOrPlan(const Invocation& invocation, const ListInputs& inputs) {
  RunReport report;
  ProgressOptions progress;
  progress.show = invocation.verbose || (!invocation.quiet && IsTerminal(stderr));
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
  gJson = WantsJson(args);
  Invocation invocation;
  std::string error;
  if (!ParseCommandLine(args, &invocation, &error)) return UsageError(error);
  gJson = invocation.format == "json";
  if (invocation.version) {
    std::printf("customcheck %s\n", CUSTOMCHECK_VERSION);
    return 0;
  }
  if (invocation.help) {
    std::string topic = !invocation.helpTopic.empty() ? invocation.helpTopic : invocation.command;
    std::string text = topic.empty() ? HelpText() : CommandHelp(topic);
    if (text.empty()) return UsageError("no command '" + topic + "' to tell about");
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
  if (operands.size() == 2) {
    inputs->packageDir = operands[0];
    inputs->listFile = operands[1];
    bool separated = !operands[0].empty() && (operands[0].back() == '/' || operands[0].back() == '\\');
    inputs->shownPath = operands[0] + (separated ? "" : std::string(1, platform::machine::kNativeSeparator)) + operands[1];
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
    *status = Fail(kExitNoInput, "cannot read the package directory '" + Shown(inputs->packageDir) + "'");
    return false;
  }
  FileState list = StatFile(inputs->listPath);
  if (!list.exists || list.directory) {
    *status = Fail(kExitNoInput, "cannot read the list file '" + Shown(inputs->shownPath) + "' (the name '" +
                                     Shown(inputs->listFile) + "' inside '" + Shown(inputs->packageDir) + "')");
    return false;
  }
  return true;
}

}  // namespace customcheck::tool

int main(int argc, char** argv) { return Finish(RunCommandLine(std::vector<std::string>(argv + 1, argv + argc))); }
