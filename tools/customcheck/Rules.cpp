// What each of the checker's rules means.
#include "Rules.h"

namespace customcheck::tool {

// Holds the one table that pairs each rule id declared in the header with the sentence that
// explains it, and hands it out by reference. The first call builds the table and later calls
// return the same object, so a caller can walk it repeatedly without copying. The rows follow the
// order of the constants in the header. Nothing at compile time ties the two together: a new rule
// needs its constant there and its row here, or a lookup by id finds no summary.
const std::vector<RuleInfo>& Rules() {
  // A local static is initialised once, on first use, and the language makes that step safe when
  // several threads arrive together. Both members of a row are plain pointers to arrays with
  // static storage, so copying a RuleInfo copies no text. The id constants have internal linkage,
  // which can give each source file its own copy of the characters: compare ids by their text, not
  // by their addresses.
  static const std::vector<RuleInfo> kRules = {
      {rule::kListPathTooLong, "the list path is over 259 characters: the export refuses it"},
      {rule::kListMissing, "no list file of that name"},
      {rule::kListIsDirectory, "the list file's name names a directory"},
      {rule::kListUnreadable, "the list file cannot be read"},
      {rule::kSectionUnloadable, "the installer's reader cannot load a section (opened elsewhere, or too large)"},
      {rule::kHeaderRepeated, "a section header repeated: only the first section of a name is read"},
      {rule::kHeaderNotASection, "a header close to a section's name is not that section: its rows are ignored"},
      {rule::kFilesSectionMissing, "there is no [CUSTOMFILES] section"},
      {rule::kFilesSectionEmpty, "[CUSTOMFILES] has no rows, not even the terminator row"},
      {rule::kRowTooLong, "a row is longer than its section's line buffer"},
      {rule::kFieldMissing, "a row lacks a field (an empty field does not count)"},
      {rule::kFieldTooLong, "a field is longer than 259 characters"},
      {rule::kTerminatorIncomplete, "the terminator row lacks fields"},
      {rule::kTableFull, "more rows than a table holds: 31 and the terminator"},
      {rule::kRowsAfterTerminator, "rows after the terminator row are never read"},
      {rule::kNulEndsRow, "a NUL byte ends a row before its line does"},
      {rule::kByteOutsideAscii, "a byte outside ASCII reads by the installing system's ANSI code page"},
      {rule::kRegNoTerminator, "[CUSTOMREG] has rows but no terminator row"},
      {rule::kKindNotExactlyZero, "a kind that looks like 0 but is not exactly \"0\" records a text"},
      {rule::kNumberNoDigits, "a number value without decimal digits is read as 0"},
      {rule::kNumberClamped, "a number value beyond the 32-bit range is clamped"},
      {rule::kNumberTrailingText, "a number value has text after its digits, which is dropped"},
      {rule::kExtraFields, "text after the fifth field is dropped, and a text value ends at a comma"},
      {rule::kKeyPathTooLong, "the driver key and a sub-key are over 259 characters: the key cannot be written"},
      {rule::kWritesEndEarly, "a value name \"0\" ends the registry writes before the terminator row"},
      {rule::kTerminatorWritesValue, "the terminator row writes a value of its own"},
      {rule::kCopyModeInvalid, "a copy mode other than 0, 1, 2 and 3"},
      {rule::kNoRoomForTerminator, "32 rows leave no room for the terminator the reader appends"},
      {rule::kSourceMissing, "a source is not in the package: the copy stage fails"},
      {rule::kSourceIsDirectory, "a source is a directory: the copy stage fails"},
      {rule::kSourceWildcard, "a source holds a wildcard: the copy stage fails"},
      {rule::kSourcePathTooLong, "the package directory and a source are over 259 characters here"},
      {rule::kSourceCase, "a source matches a file only without regard to case"},
      {rule::kSourceNameDiffers, "a source is found under another spelling of its name"},
      {rule::kTargetNoBackslash, "a target without a leading backslash lands beside the driver directory"},
      {rule::kTargetLeavesDirectory, "a target leaves the driver directory through '..'"},
      {rule::kTargetDuplicate, "two rows install the same target"},
      {rule::kDestinationTooLong, "the driver directory and a target are over 259 characters: the copy fails"},
      {rule::kTextAfterCopyMode, "text after the copy mode is ignored"},
  };
  // The vector is const and lives until the program ends, so callers may keep the reference, or
  // the pointers in its rows, for as long as they run.
  return kRules;
}

}  // namespace customcheck::tool
