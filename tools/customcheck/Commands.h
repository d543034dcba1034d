// The host's commands. Each returns the process's exit status.
#pragma once

#include <string>

namespace customcheck::tool {

// Exit statuses for the host's own failures, as command-line tools use them.
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitUnavailable = 69;
constexpr int kExitSoftware = 70;
constexpr int kExitIo = 74;

// "CFC_SUCCESS" and so on.
const char* ResultName(int result);

// Calls the shipped library's export once on the package and reports what is on disk and in the registry
// afterwards. Returns the result code.
int Install(const std::string& packageDir, const std::string& listFile);
// Tells what an install would do on this machine, changing nothing. Returns the result code it predicts.
int Plan(const std::string& packageDir, const std::string& listFile);
// Applies the pending replacements and lists them (POSIX machine only).
int Restart();
// Lists the driver directory, the values below the driver key and the pending replacements (POSIX only).
int Show();

// A command-line argument as the export takes it, in the machine's ANSI code page (converted from UTF-8 when
// the terminal's locale is UTF-8), or an error line and false when the code page cannot write it.
bool ToMachineText(const std::string& argument, std::string* text);
// A package directory and list file that can be read, or an error line and false.
bool CheckInputs(const std::string& packageDir, const std::string& listFile, std::string* listPath);

}  // namespace customcheck::tool
