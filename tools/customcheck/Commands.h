// The host's commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace customcheck::tool {

// Exit statuses for the host's own failures, as command-line tools use them.
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitUnavailable = 69;
constexpr int kExitSoftware = 70;
constexpr int kExitIo = 74;
constexpr int kExitNoPermission = 77;

// "CFC_SUCCESS" and so on.
const char* ResultName(int result);

// The package and list file a command works on, as the user named them: one operand, the list file's path
// (the package is its directory), or two, the package directory and the list file's name inside it.
struct ListInputs {
  std::string packageDir;  // as given, or the directory part of the one operand ("." when it has none)
  std::string listFile;    // the list file's name inside packageDir, as the export takes it
  std::string listPath;    // packageDir, '\' and listFile: the path the library forms and reads
  std::string shownPath;   // how diagnostics name the list file: the path as given, relative to the working directory
  std::string unreadable;  // check only: why there is no list file to read (none of that name, or a directory)
};
// From the command's operands, converted to the machine's code page; false with kExitUsage or kExitNoInput in
// *status and one line on stderr. For check, a list that cannot be read is not an end: its report tells why
// (inputs->unreadable).
bool ResolveInputs(const std::string& command, const std::vector<std::string>& operands, ListInputs* inputs,
                   int* status);

// A command-line argument as the export takes it, in the machine's ANSI code page (converted from UTF-8 when
// the terminal's locale is UTF-8); false when the code page cannot write it.
bool ToMachineText(const std::string& argument, std::string* text);

struct RunReport;

// What install shows on standard error while the call runs: a line as each file is taken up, and the
// library's trace lines.
// How install tells its progress on standard error: a line for each file (--verbose), one line redrawn for
// each file and cleared at the end (a terminal), or nothing.
struct ProgressOptions {
  bool lines = false;
  bool redrawn = false;
  bool trace = false;
};

// Calls the shipped library's export once on the package and tells, in report, what it did. Returns the
// result code, or kExitSoftware when the library cannot be used.
int Install(const ListInputs& inputs, RunReport* report, const ProgressOptions& progress);
// Tells in report what an install would do on this machine, changing nothing. Returns the result code it
// predicts.
int Plan(const ListInputs& inputs, RunReport* report);
// The POSIX machine's own commands (Show.cpp, built for POSIX alone): applies the pending replacements and lists
// them, and lists the driver directory, the values below the driver key and the pending replacements, each as
// text or (format "json") as a JSON document.
int Restart(const std::string& format);
int Show(const std::string& format);


}  // namespace customcheck::tool
