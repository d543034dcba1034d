// The checker's rules: one stable id per kind of finding, for tools that act on findings without reading
// their English (JSON's "rule", SARIF's ruleId), its severity, and what each means and how to mend it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace customcheck::tool {

enum class Severity { kError, kWarning };

namespace rule {
// The list file.
constexpr char kListPathTooLong[] = "list-path-too-long";
constexpr char kListMissing[] = "list-missing";
constexpr char kListIsDirectory[] = "list-is-directory";
constexpr char kListUnreadable[] = "list-unreadable";
constexpr char kSectionUnloadable[] = "section-unloadable";
// Sections and their headers.
constexpr char kHeaderRepeated[] = "header-repeated";
constexpr char kHeaderNotASection[] = "header-not-a-section";
constexpr char kFilesSectionMissing[] = "files-section-missing";
constexpr char kFilesSectionEmpty[] = "files-section-empty";
// Rows of either section.
constexpr char kRowTooLong[] = "row-too-long";
constexpr char kFieldMissing[] = "field-missing";
constexpr char kFieldTooLong[] = "field-too-long";
constexpr char kTerminatorIncomplete[] = "terminator-incomplete";
constexpr char kTableFull[] = "table-full";
constexpr char kRowsAfterTerminator[] = "rows-after-terminator";
constexpr char kNulEndsRow[] = "nul-ends-row";
constexpr char kLineDropped[] = "line-dropped";
constexpr char kByteOutsideAscii[] = "byte-outside-ascii";
constexpr char kTextOutsideCodePage[] = "text-outside-code-page";
// CUSTOMREG.
constexpr char kRegNoTerminator[] = "reg-no-terminator";
constexpr char kKindNotExactlyZero[] = "kind-not-exactly-zero";
constexpr char kNumberNoDigits[] = "number-no-digits";
constexpr char kNumberClamped[] = "number-clamped";
constexpr char kNumberTrailingText[] = "number-trailing-text";
constexpr char kExtraFields[] = "extra-fields";
constexpr char kKeyPathTooLong[] = "key-path-too-long";
constexpr char kWritesEndEarly[] = "writes-end-early";
constexpr char kTerminatorWritesValue[] = "terminator-writes-value";
// CUSTOMFILES.
constexpr char kCopyModeInvalid[] = "copy-mode-invalid";
constexpr char kNoRoomForTerminator[] = "no-room-for-terminator";
constexpr char kSourceMissing[] = "source-missing";
constexpr char kSourceIsDirectory[] = "source-is-directory";
constexpr char kSourceWildcard[] = "source-wildcard";
constexpr char kSourcePathTooLong[] = "source-path-too-long";
constexpr char kSourceCase[] = "source-case";
constexpr char kSourceNameDiffers[] = "source-name-differs";
constexpr char kTargetNoBackslash[] = "target-no-backslash";
constexpr char kTargetLeavesDirectory[] = "target-leaves-directory";
constexpr char kTargetFolderMissing[] = "target-folder-missing";
constexpr char kTargetDuplicate[] = "target-duplicate";
constexpr char kTargetRefused[] = "target-refused";
constexpr char kTargetNamesDirectory[] = "target-names-directory";
constexpr char kTargetDevice[] = "target-device";
constexpr char kTargetTrailingDot[] = "target-trailing-dot";
constexpr char kDestinationTooLong[] = "destination-too-long";
constexpr char kTextAfterCopyMode[] = "text-after-copy-mode";
}  // namespace rule

struct RuleInfo {
  const char* id;
  Severity severity;        // every finding of the rule has it (SARIF's default level)
  const char* summary;      // one line: what the finding means (the README's rule list, SARIF's shortDescription)
  const char* description;  // what the installer does with such a list, and what follows from it
  const char* help;         // how to mend the list; `code` in backticks, which SARIF's Markdown help keeps
};

// "error" or "warning", as JSON's severity and SARIF's level say it.
const char* SeverityName(Severity severity);

// Every rule, in the order the README lists them.
const std::vector<RuleInfo>& Rules();
// The position of the rule id in Rules(), or Rules().size() for an id that is none of them.
std::size_t RuleIndex(std::string_view id);

}  // namespace customcheck::tool
