// The command line, parsed with CLI11: every option is the program's, so that it may stand before or after the
// command (the command then says which of them apply), and whatever CLI11 does not take is told back as one
// usage error with a suggestion.
#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "Machine.h"
#include "Spelling.h"

namespace customcheck::tool {

namespace {

// Two tables, one of commands and one of options, drive both the parser and the help texts, so a
// row added to either shows up in both. ParseCommandLine builds a CLI11 parser from them, lets it
// sort the words, then applies the checks that depend on which command was given: leftovers first,
// then colour, help, strict, format and operands. The first failed check sets the error text and
// returns false. HelpText and CommandHelp print the same rows, and rows marked posixOnly are
// filtered out wherever the tables are read on Windows.
struct CommandInfo {
  const char* name;
  const char* operands;  // "" for a command without operands
  const char* summary;
  const char* details;
  const char* formats;   // the --format values it takes, "" for none
  bool posixOnly;
};

// CommandHelp compares a row's operands with this text to decide whether to append the explanation
// of LIST_PATH, so a command that takes a package should use this constant and not a wording of
// its own.
constexpr char kListOperands[] = "LIST_PATH | PACKAGE_DIR LIST_FILE";

const CommandInfo kCommands[] = {
    {"install", kListOperands, "install a package as its setup script would",
     "Calls CustomFileCheckUnderDir once with the package directory and the list file's\n"
     "name in it, then reports each listed file (copied, left in place and why, waiting\n"
     "for the next start, or not installed with the failing call and its error) and\n"
     "each listed value, a failed one at its list file's line. A list the readers\n"
     "refuse is shown as check shows it.\n"
     "Exit status: the result code, 0 to 6.\n",
     "text|json", false},
    {"check", kListOperands, "check a list file, changing nothing",
     "Reads the list file with the library's own readers and reports, at its line and\n"
     "column, every problem that makes an install fail for certain (errors) and what\n"
     "is accepted but probably wrong (warnings).\n"
     "Exit status: 0 without errors, 1 with errors (or warnings, with --strict).\n",
     "text|json|sarif", false},
    {"plan", kListOperands, "tell what an install would do here, changing nothing",
     "Runs the library's own run sequence over a dry-run layer and reports it as\n"
     "install would: each file's copy, the files left in place and why, destinations\n"
     "in use that would wait for the next start, each value written or unchanged,\n"
     "failures with their call, error and line. It cannot foresee a call that fails\n"
     "only when made (a full disk, a file locked meanwhile). Exit status: the result\n"
     "code an install would return.\n",
     "text|json", false},
    {"restart", "", "apply the pending replacements, as the next system start would",
     "Moves each temporary file recorded for the next start over its destination, in\n"
     "order, removing each entry from the list once it is done. A replacement that\n"
     "fails is told on standard error, and so is a line of the list that records none\n"
     "(it is kept). Exit status: 0, 1 when a replacement failed or a line was kept, 74\n"
     "when the list cannot be read or rewritten.\n",
     "text|json", true},
    {"show", "", "show the machine: driver directory, values, pending replacements",
     "Lists the printer-driver directory's files with their read-only flag, size and\n"
     "last-write time, the values below the driver key, and the replacements waiting\n"
     "for the next start. Exit status: 0, or 74 when the store or the list of\n"
     "replacements cannot be read.\n",
     "text|json", true},
    {"help", "[COMMAND]", "this text, or one command's", "Tells how to use the program or one of its commands.\n", "",
     false},
};

// The POSIX machine's own commands and options (show, restart, --root, --codepage) exist where it is.
constexpr bool kPosix = platform::machine::kHasMachineRoot;

// A POSIX-only command is not found on Windows, exactly as if it did not exist. CommandNames
// applies the same condition, and ParseCommandLine relies on the two agreeing.
const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& command : kCommands) {
    if (name == command.name && (kPosix || !command.posixOnly)) return &command;
  }
  return nullptr;
}

// The options of the program, by their long names; each takes a value when it has a placeholder.
struct OptionInfo {
  // Either "--long" or "-s,--long". ParseCommandLine also compares this whole string to choose the
  // variable an option fills, so a changed spelling must be changed there too.
  const char* names;        // as CLI11 takes them
  const char* placeholder;  // "" for a flag
  const char* help;
  bool posixOnly;
};
const OptionInfo kOptions[] = {
    {"--root", "DIR", "the machine root (else $CUSTOMCHECK_ROOT, else\n"
                      "${XDG_DATA_HOME:-$HOME/.local/share}/customcheck)", true},
    {"--codepage", "CP", "the machine's ANSI code page (else\n$CUSTOMCHECK_CODEPAGE, else 1252)", true},
    {"--pause", "", "wait for Enter after each error box, as a Windows box\nwaits to be dismissed (on a terminal)", true},
    {"--format", "FORMAT", "text or json; check also sarif", false},
    {"--strict", "", "check: warnings count as errors", false},
    {"--color", "WHEN", "colour in diagnostics: auto, always or never\n(auto: on a terminal, unless $NO_COLOR is set)", false},
    {"-q,--quiet", "", "only what went wrong, and the result", false},
    {"-v,--verbose", "", "progress and the library's trace on stderr", false},
    {"-h,--help", "", "this text; after a command, that command's", false},
    {"-V,--version", "", "the program's version", false},
};

// Cuts each entry from its first "--": "-q,--quiet" gives "--quiet", and "--root" stays whole. An
// entry without a long name would make substr throw.
std::vector<std::string> LongNames() {
  std::vector<std::string> names;
  for (const OptionInfo& option : kOptions) {
    if (option.posixOnly && !kPosix) continue;
    std::string all = option.names;
    names.push_back(all.substr(all.find("--")));
  }
  return names;
}

// "; did you mean 'x'?" for the closest of candidates, when it is close enough to be a slip.
std::string Suggestion(const std::string& given, const std::vector<std::string>& candidates) {
  // Only the name is compared, so "--fromat=json" is measured as "--fromat"; without '=' the whole
  // word is kept.
  std::string word = given.substr(0, given.find('='));
  const std::string* best = nullptr;
  // The comparison below is strict, so a candidate must be at most 2 edits away. On a tie the
  // earlier candidate stays.
  std::size_t distance = 3;
  for (const std::string& candidate : candidates) {
    std::size_t d = EditDistance(word, candidate, false);
    if (d < distance) {
      distance = d;
      best = &candidate;
    }
  }
  return best != nullptr ? "; did you mean '" + *best + "'?" : std::string();
}

// For check this gives "customcheck check [--strict] [--format text|json|sarif] LIST_PATH |
// PACKAGE_DIR LIST_FILE"; for restart, which has neither formats nor operands, just "customcheck
// restart".
std::string Usage(const CommandInfo& command) {
  std::string usage = std::string("customcheck ") + command.name;
  if (std::string(command.name) == "check") usage += " [--strict]";
  if (*command.formats != '\0') usage += std::string(" [--format ") + command.formats + "]";
  if (*command.operands != '\0') usage += std::string(" ") + command.operands;
  return usage;
}

// The option whose long name is given, or that it is the only one to begin with, as getopt_long takes
// "--verb" for "--verbose"; null with a message for a prefix of several.
const OptionInfo* FindLongOption(const std::string& given, std::string* error) {
  const OptionInfo* found = nullptr;
  std::vector<std::string> candidates;
  for (const OptionInfo& option : kOptions) {
    std::string names = option.names;
    std::string name = names.substr(names.find("--"));
    if (name == given) return &option;
    if (name.compare(0, given.size(), given) == 0) {
      found = &option;
      candidates.push_back(name);
    }
  }
  if (candidates.size() > 1) {
    *error = "option '" + given + "' is ambiguous: it may be";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      *error += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
    }
    return nullptr;
  }
  return found;
}

// The arguments before "--" with each long option spelled out (a unique prefix taken for its option), as
// getopt_long reads them: a flag takes no value ("--strict=yes" is refused), an option's value is the word
// after it or the text after '=', and is never empty. An option this platform does not offer is noted in
// invocation->unavailable.
bool ReadLongOptions(const std::vector<std::string>& args, std::vector<std::string>* out, Invocation* invocation,
                     std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0) {
      out->push_back(arg);
      continue;
    }
    std::size_t equals = arg.find('=');
    std::string given = arg.substr(0, equals);
    const OptionInfo* option = FindLongOption(given, error);
    if (!error->empty()) return false;
    if (option == nullptr) {
      out->push_back(arg);  // unknown: told with a suggestion after the parse
      continue;
    }
    std::string names = option->names;
    std::string name = names.substr(names.find("--"));
    if (option->posixOnly && !kPosix && invocation->unavailable.empty()) invocation->unavailable = name;
    bool takesValue = *option->placeholder != '\0';
    if (!takesValue) {
      if (equals != std::string::npos) {
        *error = "option '" + name + "' takes no value, not '" + arg.substr(equals + 1) + "'";
        return false;
      }
      out->push_back(name);
      continue;
    }
    // An empty value (--root "", or --root= with nothing after the '=') is a mistyped variable far more often
    // than a choice: it would fall back on the default machine, or take the next word for it.
    bool empty = equals != std::string::npos ? equals + 1 == arg.size() : i + 1 < args.size() && args[i + 1].empty();
    if (empty) {
      *error = "option '" + name + "' needs a value, and an empty one names nothing";
      return false;
    }
    if (equals != std::string::npos) {
      out->push_back(name + arg.substr(equals));
    } else {
      out->push_back(name);
      if (i + 1 < args.size()) out->push_back(args[++i]);  // its value, whatever it looks like
    }
  }
  return true;
}

}  // namespace

std::string CommandSuggestion(const std::string& given) { return Suggestion(given, CommandNames()); }

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const OptionInfo& option : kOptions) {
    std::string all = option.names;
    names.push_back(all.substr(all.find("--")));
  }
  return names;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandInfo& command : kCommands) {
    if (kPosix || !command.posixOnly) names.push_back(command.name);
  }
  return names;
}

bool ParseCommandLine(const std::vector<std::string>& args, Invocation* invocation, std::string* error) {
  CLI::App app("customcheck");
  app.set_help_flag();
  app.allow_extras();
  app.fallthrough();
  app.allow_windows_style_options(false);
  // One command a line: a word after it is its operand, also one that names another command (help check).
  app.require_subcommand(0, 1);
  std::string format;
  std::string color;
  // Every option and command is known on every platform, so that one this platform does not offer is told
  // apart from a mistyped one (exit status 69, not 64).
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionInfo& option = kOptions[i];
    std::string names = option.names;
    if (*option.placeholder == '\0') {
      bool* flag = names == "--strict"     ? &invocation->strict
                   : names == "--pause"    ? &invocation->pause
                   : names == "-q,--quiet" ? &invocation->quiet
                   : names == "-v,--verbose" ? &invocation->verbose
                   : names == "-h,--help"  ? &invocation->help
                                           : &invocation->version;
      app.add_flag(names, *flag);
    } else {
      std::string* value = names == "--root"       ? &invocation->root
                           : names == "--codepage" ? &invocation->codepage
                           : names == "--format"   ? &format
                                                   : &color;
      // As with getopt_long, the last of a repeated option wins, so that an alias can be overridden.
      app.add_option(names, *value)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  for (const CommandInfo& info : kCommands) {
    CLI::App* command = app.add_subcommand(info.name);
    command->set_help_flag();
    command->allow_extras();
    command->add_option("operands", invocation->operands);
  }

  // "--" ends the options: what follows is operands, whatever it looks like.
  auto dashes = std::find(args.begin(), args.end(), "--");
  std::vector<std::string> options;
  if (!ReadLongOptions(std::vector<std::string>(args.begin(), dashes), &options, invocation, error)) return false;
  std::vector<std::string> reversed(options.rbegin(), options.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    // CLI11 names the option first: "--root: 1 required TEXT missing".
    std::string option = what.substr(0, what.find(':'));
    *error = "option '" + option + "' needs a value";
    return false;
  }
  for (CLI::App* command : app.get_subcommands()) invocation->command = command->get_name();
  if (!kPosix && invocation->unavailable.empty() && FindCommand(invocation->command) == nullptr &&
      !invocation->command.empty()) {
    invocation->unavailable = invocation->command;
  }
  if (dashes != args.end()) {
    if (invocation->command.empty()) {
      *error = "a command is needed before '--'";
      return false;
    }
    invocation->operands.insert(invocation->operands.end(), dashes + 1, args.end());
  }

  std::vector<std::string> extras = app.remaining(true);
  for (const std::string& extra : extras) {
    if (extra.size() > 1 && extra[0] == '-') {
      *error = "unknown option '" + extra + "'" + Suggestion(extra, LongNames());
      return false;
    }
    if (invocation->command.empty()) {
      *error = "unknown command '" + extra + "'" + Suggestion(extra, CommandNames());
      return false;
    }
    *error = "unexpected '" + extra + "'";
    return false;
  }

  if (!color.empty()) {
    if (color != "auto" && color != "always" && color != "never") {
      *error = "--color takes auto, always or never, not '" + color + "'";
      return false;
    }
    invocation->color = color;
  }
  if (invocation->command == "help") {
    if (invocation->operands.size() > 1) {
      *error = "help takes at most one command";
      return false;
    }
    invocation->help = true;
    if (!invocation->operands.empty()) invocation->helpTopic = invocation->operands[0];
    invocation->command.clear();
    invocation->operands.clear();
    return true;
  }
  if (invocation->help || invocation->version || invocation->command.empty() || !invocation->unavailable.empty()) {
    return true;
  }
  const CommandInfo& command = *FindCommand(invocation->command);
  if (invocation->strict && invocation->command != "check") {
    *error = "--strict is an option of check, not of " + invocation->command;
    return false;
  }
  if (!format.empty()) {
    std::string formats = command.formats;
    bool known = false;
    for (std::size_t start = 0; start <= formats.size();) {
      std::size_t bar = formats.find('|', start);
      if (bar == std::string::npos) bar = formats.size();
      known = known || formats.compare(start, bar - start, format) == 0;
      start = bar + 1;
    }
    if (!known || formats.empty()) {
      *error = formats.empty() ? invocation->command + " takes no --format"
                               : invocation->command + ": --format takes " + formats + ", not '" + format + "'";
      return false;
    }
    invocation->format = format;
  }
  if (*command.operands == '\0' && !invocation->operands.empty()) {
    *error = invocation->command + " takes no operands, not '" + invocation->operands[0] + "'";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string text = "usage: customcheck [OPTIONS] COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const CommandInfo& command : kCommands) {
    if (command.posixOnly && !kPosix) continue;
    char line[128];
    std::snprintf(line, sizeof line, "  %-8s %s\n", command.name, command.summary);
    text += line;
  }
  text += "\noptions (anywhere on the line; -- ends them):\n";
  for (const OptionInfo& option : kOptions) {
    if (option.posixOnly && !kPosix) continue;
    std::string names = option.names;
    std::size_t comma = names.find(',');
    // Four spaces stand in for the missing "-x, ", so long names line up: "-q,--quiet" becomes
    // "-q, --quiet" and "--strict" is indented to match.
    std::string shown = comma == std::string::npos ? "    " + names : names.substr(0, comma) + ", " + names.substr(comma + 1);
    if (*option.placeholder != '\0') shown += std::string(" ") + option.placeholder;
    std::string help = option.help;
    char line[160];
    std::size_t start = 0;
    bool first = true;
    while (start < help.size()) {
      std::size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      // Each line of a help text gets its own output line; after the first, the option column is
      // left blank so the continuation stays under the text above. snprintf cuts at the buffer's
      // size, which would also lose the line end.
      std::snprintf(line, sizeof line, "  %-20s %s\n", first ? shown.c_str() : "", help.substr(start, end - start).c_str());
      text += line;
      first = false;
      start = end + 1;
    }
  }
  text += "\n'customcheck help COMMAND' tells about one command.\n";
  return text;
}

// Works from the same lookup as the parser, so a command this platform does not offer yields an
// empty string too.
std::string CommandHelp(const std::string& name) {
  const CommandInfo* command = FindCommand(name);
  if (command == nullptr) return std::string();
  std::string text = "usage: " + Usage(*command) + "\n\n" + command->details;
  if (std::string(command->operands) == kListOperands) {
    text += "\nLIST_PATH is the list file's path; the package is the directory it is in. Or\n"
            "give PACKAGE_DIR and LIST_FILE, the list file's name inside PACKAGE_DIR, as the\n"
            "export takes them.\n";
  }
  return text;
}

}  // namespace customcheck::tool
