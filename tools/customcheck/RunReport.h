// What install did and plan foresees, entry by entry, in one form for both (RunAccount.h makes it from the
// run's trace): rendered in the same words for both, as the text a user reads or as a JSON document (schema
// version kReportVersion) that tools read. A plan's outcomes are what an install would give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Check.h"
#include "Platform.h"

namespace customcheck::tool {

// The version of the JSON documents' schema; it changes when a field changes meaning or goes away.
constexpr int kReportVersion = 1;

// What became of a listed file. The same words in install's report and plan's.
enum class FileOutcome { kCopied, kLeftInPlace, kWaitsForRestart, kNotInstalled, kNotReached };
// Why a file is left in place.
enum class KeptBecause { kNone, kExists, kNewer };
// What became of a listed value.
enum class ValueOutcome { kWritten, kUnchanged, kNotWritten, kNotReached };

struct FileReport {
  std::string source;
  std::string target;
  std::string destination;
  std::size_t line = 0;         // the list file's line the entry comes from; 0 when none shows it
  FileOutcome outcome = FileOutcome::kNotReached;
  KeptBecause kept = KeptBecause::kNone;
  bool readOnly = false;        // the installed file is read-only
  std::string pendingSource;    // waits for restart: the temporary file holding the new content
  std::string failure;          // not installed: why, in words
  platform::Dword error = 0;    // not installed: the Win32 error of the failing call, 0 when none
  std::vector<std::string> warnings;
};

struct ValueReport {
  std::string subKey;
  std::string name;
  std::size_t line = 0;
  bool hasData = false;  // the value as the list gives it
  platform::Dword type = 0;
  std::string data;
  ValueOutcome outcome = ValueOutcome::kNotReached;
  std::string failure;
  platform::Dword error = 0;
};

struct RunReport {
  bool plan = false;               // a plan's forecast, not an install's account
  std::string list;                // the list file as the user named it
  std::string driverDirectory;
  std::string stopped;             // before the copy pass: why the run ended there ("" when it got that far)
  std::string copyPassFailure;     // the copy pass ended before any entry: why
  std::vector<FileReport> files;
  std::vector<ValueReport> values;
  std::optional<CheckReport> diagnostics;  // the readers refused the list: where and why
  int result = 0;
};

std::string RunReportText(const RunReport& report, bool quiet, bool color);
// A registry value type by its Windows name, as the JSON documents give it: "REG_DWORD", "REG_SZ" ... and
// "REG_TYPE_n" for a number Windows has no name for.
std::string ValueTypeName(platform::Dword type);
std::string RunReportJson(const RunReport& report);

// The id of an outcome in JSON: "copied", "left-in-place", ...
const char* FileOutcomeId(FileOutcome outcome);
const char* ValueOutcomeId(ValueOutcome outcome);

}  // namespace customcheck::tool
