// The checker's rules: one stable id per kind of finding, for tools that act on findings without reading
// their English (JSON's "rule", SARIF's ruleId), and what each means.
#pragma once

#include <vector>

namespace customcheck::tool {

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
constexpr char kByteOutsideAscii[] = "byte-outside-ascii";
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
constexpr char kTargetDuplicate[] = "target-duplicate";
constexpr char kDestinationTooLong[] = "destination-too-long";
constexpr char kTextAfterCopyMode[] = "text-after-copy-mode";
}  // namespace rule

struct RuleInfo {
  const char* id;
  const char* summary;  // one line: what the finding means
};

// Every rule, in the order the README lists them.
const std::vector<RuleInfo>& Rules();

}  // namespace customcheck::tool
