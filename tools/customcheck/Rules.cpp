// What each of the checker's rules means, what the installer does with a list that breaks it, and how to mend
// the list: the README's rule list and SARIF's rule descriptions are both written from this table.
#include "Rules.h"

namespace customcheck::tool {

namespace {
// An error marks a rule whose breach makes the export or its copy stage fail. It doesn't promise
// an untouched machine: a list that breaks `key-path-too-long` returns 4 only after every file is
// installed, and `source-missing` ends the copy stage after the files listed before it are in
// place. The constant lets a table row say `kError`, since an enumerator of a scoped enum would
// otherwise need its `Severity::` prefix in every row.
constexpr Severity kError = Severity::kError;
// A warning marks a list that can still install, though part of it may be ignored, cut or read
// otherwise than it looks. It also covers failures that hang on the place or the machine rather
// than on the list alone: `list-path-too-long` and `source-path-too-long` depend on where the
// package lies, `target-folder-missing` on which folders the machine already has. So a warning
// doesn't mean that the install will succeed.
constexpr Severity kWarning = Severity::kWarning;
}  // namespace

// The table is built on the first call and shared by every later one, so a caller gets a reference
// to the one read-only vector and not a copy. The checks in RegRules.cpp hand `Findings::Add` a
// rule id, a position and a message but no severity: the severity of a rule is set here, in its
// row. The ids themselves are declared in Rules.h, and the compiler doesn't notice an id that has
// no row here; `RuleIndex` then treats it as unknown.
const std::vector<RuleInfo>& Rules() {
  // Each row fills `RuleInfo` by position: id, severity, summary, description, help. The last
  // three are all `const char*`, so swapped texts still compile. Adjacent literals join into one
  // string, so a piece that continues on the next line needs its own blank at the break, and a
  // comma lost between two texts merges them and leaves `help` null. Limits such as 259 characters
  // or 31 rows are plain text here, while RegRules.cpp computes its figures from `kPathChars` and
  // `kTableEntries`: when a limit changes, these sentences must be changed by hand. The rows stand
  // in the order of the ids in Rules.h.
  static const std::vector<RuleInfo> kRules = {
      {rule::kListPathTooLong, kWarning,
       "the list path is over 259 characters, as given or made absolute: the export refuses it or reads nothing",
       "The export joins the package directory, a backslash and the list file's name into a buffer of 260 "
       "characters. A longer path does not fit, and the export returns 2 (CFC_PATH_FAILURE) before it reads "
       "anything. A relative one that fits is made absolute by the system's profile reader, in a buffer of the "
       "same size: when that does not fit, no section can be read, and the export returns 3 (CFC_REGLIST_FORMAT).",
       "Unpack the package into a shorter directory, or give the list file a shorter name."},
      {rule::kListMissing, kError, "no list file of that name",
       "The export looks the list file up by its name in the package directory. Without it the export returns "
       "1 (CFC_FILE_INVALID) and shows no message box.",
       "Put the list file into the package directory, or call the export with the name it has there."},
      {rule::kListIsDirectory, kError, "the list file's name names a directory",
       "Any directory entry of the list file's name passes the export's first look, but the readers read no "
       "section from a directory, and nothing is installed.",
       "Name the list file itself, not the directory that holds it."},
      {rule::kListUnreadable, kError, "the list file cannot be read",
       "The list file exists but cannot be read (it is not a regular file, or opening it fails), so neither "
       "section can be checked, and the installer's readers fail on it too.",
       "Make the list file a regular file that the installing user can read."},
      {rule::kSectionUnloadable, kError,
       "the installer's reader cannot load a section (opened elsewhere, or too large)",
       "The installer reads each section into a buffer of its own through the system's profile reader. When "
       "that reader cannot load the section, because another program holds the file or the section does not "
       "fit, the export ends with a format error and changes nothing.",
       "Close any program that holds the list file, and keep each section within its table of 31 rows and "
       "the terminator row."},
      {rule::kHeaderRepeated, kWarning, "a section header repeated: only the first section of a name is read",
       "The profile reader takes the first section of a name and never looks at a later one, so the rows below "
       "a repeated header are ignored.",
       "Move the rows of the repeated section into the first one, and remove the repeated header."},
      {rule::kHeaderNotASection, kWarning,
       "a header close to a section's name is not that section: its rows are ignored",
       "A header that is nearly `[CUSTOMREG]` or `[CUSTOMFILES]` (misspelt, or without a bracket) starts no "
       "section that the installer reads, and the rows below it are ignored.",
       "Spell the header exactly `[CUSTOMREG]` or `[CUSTOMFILES]`, with both brackets."},
      {rule::kFilesSectionMissing, kError, "there is no [CUSTOMFILES] section",
       "The installer needs a [CUSTOMFILES] section, even one with no file to copy. Without it the export "
       "returns 5 (CFC_FILELIST_FORMAT) and changes nothing, the registry values included.",
       "Add a `[CUSTOMFILES]` section; one that copies nothing holds only the terminator row `0 0 0`."},
      {rule::kFilesSectionEmpty, kError, "[CUSTOMFILES] has no rows, not even the terminator row",
       "A [CUSTOMFILES] section without a single row is refused like a missing one: the export returns 5 "
       "(CFC_FILELIST_FORMAT) and changes nothing.",
       "Give the section its rows, or at least the terminator row `0 0 0`."},
      {rule::kRowTooLong, kError, "a row is longer than its section's line buffer",
       "The readers take a [CUSTOMREG] row of up to 999 characters and a [CUSTOMFILES] row of up to 779. A "
       "longer row is a format error, never cut: the export returns 3 (CFC_REGLIST_FORMAT) or 5 "
       "(CFC_FILELIST_FORMAT) and changes nothing.",
       "Shorten the row: a shorter value, source or target."},
      {rule::kFieldMissing, kError, "a row lacks a field (an empty field does not count)",
       "A [CUSTOMREG] row has five comma-separated fields (sub-key, value name, kind, unused, value) and a "
       "[CUSTOMFILES] row three (source, target, copy mode). A row with fewer is a format error: the export "
       "returns 3 or 5 and changes nothing.",
       "Write every field of the row: `sub-key,value name,kind,unused,value` or `source target mode`."},
      {rule::kFieldTooLong, kError, "a field is longer than 259 characters",
       "Each field is read into a buffer of 260 characters. A longer field is a format error, never cut: the "
       "export returns 3 or 5 and changes nothing.",
       "Keep every field, a value or a path, to 259 characters."},
      {rule::kTerminatorIncomplete, kError, "the terminator row lacks fields",
       "The row that ends a table is read like any other, so it needs all of its section's fields; one with "
       "fewer is a format error.",
       "End [CUSTOMREG] with `0,0,0,0,0` and [CUSTOMFILES] with `0 0 0`."},
      {rule::kTableFull, kError, "more rows than a table holds: 31 and the terminator",
       "Each section's table holds 31 rows and the terminator row. A row beyond them is a format error: the "
       "export returns 3 or 5 and changes nothing.",
       "Keep to 31 rows in each section; split a larger package into several list files and calls."},
      {rule::kRowsAfterTerminator, kWarning, "rows after the terminator row are never read",
       "A table ends at its terminator row, and the reader stops there: rows below it install nothing.",
       "Move the rows above the terminator row, or remove them."},
      {rule::kNulEndsRow, kWarning,
       "a NUL byte ends a row's name or value: what follows it, to the '=' or the line's end, is dropped",
       "The profile reader hands over text that ends at its first NUL byte, so the rest of the name or value, "
       "up to the line's first '=' or its end, is lost.",
       "Remove the NUL byte; a list file is text."},
      {rule::kLineDropped, kWarning,
       "a line the reader drops: it begins with a NUL, or has an empty name after another",
       "The profile reader drops a line that begins with a NUL byte, and a line with nothing before its '=' "
       "right after a line whose name is empty; such a row is never installed.",
       "Remove the NUL byte, or write the row's fields out in full."},
      {rule::kByteOutsideAscii, kWarning, "a byte outside ASCII reads by the installing system's ANSI code page",
       "The installer reads the list in the ANSI code page of the system it runs on, so a byte outside ASCII "
       "stands for another character on a system with another code page: another file name, another value.",
       "Keep the list to ASCII where you can, or make sure that every installing system has the code page "
       "the list was written in."},
      {rule::kTextOutsideCodePage, kWarning,
       "a list saved in Unicode holds characters the code page cannot write: they read as '?' or another letter",
       "A list with a byte-order mark is converted to the ANSI code page of the system that reads it. A "
       "character that code page lacks becomes its best fit or `?`: another name, which a source can never "
       "be (`?` is a wildcard) and a target can never take (Windows refuses it), or another value.",
       "Check the list in the code page of the systems that install it (`--codepage`), or keep its names to "
       "characters every installing system's code page has."},
      {rule::kRegNoTerminator, kError, "[CUSTOMREG] has rows but no terminator row",
       "A [CUSTOMREG] section that has rows needs a row whose first field is `0` to end them. Without it the "
       "export returns 3 (CFC_REGLIST_FORMAT) and changes nothing.",
       "End the section with the terminator row `0,0,0,0,0`."},
      {rule::kKindNotExactlyZero, kWarning, "a kind that looks like 0 but is not exactly \"0\" records a text",
       "Only a kind of exactly `0` records a number (a DWORD); anything else, ` 0` or `00` too, records the "
       "value as a text.",
       "Write the kind as `0` for a number, or as `1` when a text is meant."},
      {rule::kNumberNoDigits, kWarning, "a number value without decimal digits is read as 0",
       "A number value is read from its leading decimal digits; a value without any, a hexadecimal `0x10` "
       "say, records 0.",
       "Write the number in decimal digits, e.g. `16` for 0x10."},
      {rule::kNumberClamped, kWarning, "a number value beyond the 32-bit range is clamped",
       "A number value is read as a signed 32-bit number; one beyond that range is clamped to its nearest end, "
       "-2147483648 or 2147483647.",
       "Write a number from -2147483648 to 2147483647."},
      {rule::kNumberTrailingText, kWarning, "a number value has text after its digits, which is dropped",
       "A number value is read from its leading decimal digits; what follows them, a unit or a comment, is "
       "dropped.",
       "Write the digits alone, and move any comment to a line of its own that begins with `;`."},
      {rule::kExtraFields, kWarning, "text after the fifth field is dropped, and a text value ends at a comma",
       "A [CUSTOMREG] row is split at its commas and only the first five fields count, so a text value that "
       "holds a comma is cut there and the rest is dropped.",
       "Write a text value without commas, and remove any field after the fifth."},
      {rule::kKeyPathTooLong, kError,
       "the driver key and a sub-key are over 259 characters: the key cannot be written",
       "The values go below the driver's key followed by the row's sub-key; a key path of more than 259 "
       "characters cannot be formed, so the registry stage fails and the export returns 4 "
       "(CFC_REGISTRY_FAILURE) after every file is installed.",
       "Shorten the sub-key."},
      {rule::kWritesEndEarly, kWarning, "a value name \"0\" ends the registry writes before the terminator row",
       "The registry writer stops at the first row whose value name is `0`, so that row and every row after "
       "it write nothing.",
       "Give the value another name, or move the row below the ones that must be written."},
      {rule::kTerminatorWritesValue, kWarning, "the terminator row writes a value of its own",
       "A terminator row whose value name is not `0` is also written: it records a value below the sub-key "
       "`0`.",
       "End the section with `0,0,0,0,0`, which writes nothing."},
      {rule::kCopyModeInvalid, kError, "a copy mode other than 0, 1, 2 and 3",
       "The copy mode says when an installed file is replaced: 0 when the source is not older, 1 always, 2 "
       "never, 3 always and read-only. Any other mode is a format error: the export returns 5 "
       "(CFC_FILELIST_FORMAT) and changes nothing.",
       "Write a copy mode of `0`, `1`, `2` or `3`."},
      {rule::kNoRoomForTerminator, kError, "32 rows leave no room for the terminator the reader appends",
       "The [CUSTOMFILES] terminator row may be left out, and the reader then appends one; 32 rows without a "
       "terminator leave it no room, which is a format error.",
       "Keep to 31 rows, or make the 32nd the terminator row `0 0 0`."},
      {rule::kSourceMissing, kError, "a source is not in the package: the copy stage fails",
       "Each source is looked up in the package directory when it is copied; a source that is not there ends "
       "the copy stage with 1 (CFC_FILE_INVALID), after the files listed before it are installed.",
       "Add the file to the package, or correct its name in the row."},
      {rule::kSourceIsDirectory, kError, "a source is a directory: the copy stage fails",
       "A source must be a file. A directory of that name ends the copy stage with 1 (CFC_FILE_INVALID).",
       "Name a file of the package, not a directory."},
      {rule::kSourceWildcard, kError, "a source holds a wildcard: the copy stage fails",
       "A source names one file; `*` and `?` are not part of a file name, and the copy fails.",
       "List each file in a row of its own."},
      {rule::kSourcePathTooLong, kWarning, "the package directory and a source are over 259 characters here",
       "The installer joins the package directory and the source into a path of at most 259 characters. Where "
       "the package lies now, that path is longer, and the copy stage would fail; unpacked elsewhere it may "
       "fit.",
       "Unpack the package into a shorter directory, or shorten the source's name."},
      {rule::kSourceCase, kWarning, "a source matches a file only without regard to case",
       "Windows finds files without regard to case, so the source is found there, but not on a system that "
       "tells cases apart.",
       "Write the source exactly as the package's file is named."},
      {rule::kSourceNameDiffers, kWarning, "a source is found under another spelling of its name",
       "The source reaches a file whose name is spelt otherwise (a short name, or a name that Windows reads "
       "as the same), which another system may not find.",
       "Write the source as the package names the file."},
      {rule::kTargetNoBackslash, kWarning, "a target without a leading backslash lands beside the driver directory",
       "A target is appended to the driver directory as it stands, so one without a leading backslash "
       "lengthens the directory's own name: `filter.dll` lands as `w32x86filter.dll` beside it.",
       "Begin the target with a backslash, e.g. `\\filter.dll`."},
      {rule::kTargetLeavesDirectory, kWarning, "a target leaves the driver directory through '..'",
       "A target with `..` reaches out of the driver directory, into directories that a driver package has no "
       "business changing.",
       "Keep the target inside the driver directory."},
      {rule::kTargetFolderMissing, kWarning,
       "a target goes into a folder the driver directory of a fresh machine does not have: the copy fails there",
       "The copy makes no folder. The spooler gives every machine the driver directory and its folder `3`; "
       "any other folder below it exists only where something made it, a driver installed before say, and "
       "where it does not the copy fails with error 3 (CFC_COPY_FAILURE).",
       "Put the file in the driver directory itself, or in `3`, or make sure that every installing machine "
       "has the folder."},
      {rule::kTargetDuplicate, kWarning, "two rows install the same target",
       "Windows names files without regard to case and drops trailing dots and blanks, so the two targets "
       "are one file: the later row's copy replaces the earlier one's, or is skipped by its mode.",
       "Give each file a target of its own, or remove one of the rows."},
      {rule::kTargetRefused, kError, "a target holds a character Windows refuses in a name: the copy fails",
       "Windows refuses `< > \" | ? *` and control characters in a name, and a directory of dots only, so the "
       "copy fails with error 123.",
       "Name the target without those characters."},
      {rule::kTargetNamesDirectory, kError, "a target names a directory, not a file: the copy fails",
       "A target that ends in a separator, or in nothing but dots, names no file, and the copy fails.",
       "End the target with the file's name."},
      {rule::kTargetDevice, kWarning, "a target is a device name (NUL, CON, COM1 ...): nothing is installed",
       "Windows reads names such as NUL, CON, PRN, AUX, COM1 and LPT1 as devices in any directory and with any "
       "extension: a copy to NUL succeeds and installs nothing, and a copy to another device writes to it or "
       "fails.",
       "Give the target another name."},
      {rule::kTargetTrailingDot, kWarning, "a target ends in a dot, which Windows drops from the name it installs",
       "Windows drops trailing dots and blanks from a file's name, so the file is installed under another name "
       "than the row says.",
       "Write the target without its trailing dots and blanks."},
      {rule::kDestinationTooLong, kError,
       "the driver directory and a target are over 259 characters: the copy fails",
       "The destination is the driver directory followed by the target, at most 259 characters; a longer one "
       "cannot be formed, and the copy stage fails.",
       "Shorten the target."},
      {rule::kTextAfterCopyMode, kWarning, "text after the copy mode is ignored",
       "A [CUSTOMFILES] row has three fields; the reader ignores what follows the copy mode.",
       "Remove the text, or move a comment to a line of its own that begins with `;`."},
  };
  // The reference stays valid after the return because the vector is a function-local static. Its
  // initialisation runs once, even when several threads make the first call together. The rows
  // hold only pointers to string literals and to the constant id arrays, so a `RuleInfo` can be
  // copied or kept without owning any text.
  return kRules;
}

// Whatever is not `kError` comes out as "warning", so a third severity added to the enum would be
// reported as a warning until this line tells it apart. The result is a string literal, never
// null, and the caller must not free it. The lower-case spelling matters, because these words are
// SARIF's own values for a level and go out as they are.
const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

// Turns an id into its place in the table by comparing text from the first row on. For example,
// `list-path-too-long` gives 0, `list-missing` gives 1 and `reg-no-terminator` gives 19, after the
// 5 rules of the list file, the 4 of sections and headers and the 10 of rows in either section. A
// row inserted higher up shifts every index below it, so an index holds only within one build of
// the table; what a tool may store is the id.
std::size_t RuleIndex(std::string_view id) {
  // Bound by reference, so a lookup doesn't copy the vector. If this is the first use of the
  // table, the call also builds it.
  const std::vector<RuleInfo>& rules = Rules();
  // The bounds test must stand before the comparison: `&&` stops there, so `rules[index]` is never
  // read past the end when no row matches. The comparison below is of characters, not of
  // addresses, because `id` is a `string_view` and the row's pointer is converted to one. That
  // matters, as the id arrays are constants in a header and each source file that includes it has
  // its own copy at its own address. The match is exact and minds case: `List-Missing` or
  // `list-miss` finds nothing. If two rows had the same id, the first would win.
  std::size_t index = 0;
  while (index < rules.size() && id != rules[index].id) ++index;
  // For an id without a row the loop runs to the end and this is the table's size, one past the
  // last valid index; an empty id ends the same way, since no row has one. A caller must compare
  // the result with `Rules().size()` before it indexes the table with it.
  return index;
}

}  // namespace customcheck::tool
