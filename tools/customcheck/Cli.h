// The host's command line, read as getopt_long and git have taught users to type it: options anywhere (the
// global ones after the command too), "--" ends them, "--opt=value", -h/--help, -V/--version, help [COMMAND];
// and the help texts, which list only what this platform offers and fit 80 columns.
#pragma once

#include <string>
#include <vector>

namespace customcheck::tool {

struct Invocation {
  std::string command;  // "" when none was given
  std::vector<std::string> operands;
  std::string format = "text";  // text, json, or (check) sarif
  std::string color = "auto";   // auto, always or never
  bool strict = false;
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::string helpTopic;  // the command that `help COMMAND` asks about
  std::string root;       // POSIX machine only
  std::string codepage;   // POSIX machine only
  bool pause = false;     // POSIX machine only: error boxes wait for Enter on a terminal
  std::string unavailable;  // a command or option that this platform does not offer, when one was given
};

// The commands this platform offers, in the order help lists them.
std::vector<std::string> CommandNames();
// Every option of the program on any platform, by its long name ("--root"), in the order help lists them.
std::vector<std::string> OptionNames();

// Reads the arguments after the program's name. False with a one-line message (no program name, no line end)
// for a usage error; the message says "did you mean" where a command or option was mistyped.
bool ParseCommandLine(const std::vector<std::string>& args, Invocation* invocation, std::string* error);

// "; did you mean 'x'?" for the command closest to a mistyped one, or "".
std::string CommandSuggestion(const std::string& given);

// The program's help, or one command's; "" when there is no such command.
std::string HelpText();
std::string CommandHelp(const std::string& command);

}  // namespace customcheck::tool
