// The registry writer.
#include "RegistryValues.h"

#include <cstring>

#include "Platform.h"
#include "Reporting.h"
#include "RunSequence.h"

namespace customcheck {

namespace {

constexpr char kCannotCreateKey[] = "\r\n" CC_FRAME "\r\n\tCan't create a registry key: `%s'. (ErrorCode = %d)";
constexpr char kCannotSetValue[] =
    "\r\n" CC_FRAME "\r\n\tCan't set a value to the registry named as `%s'. (ErrorCode = %d)";

// The end of a run that failed at entry index, after that entry's own message: when the end could not keep
// what the run set (the layer held the values back for it), the values before that entry are lost too, and
// the user is told so by the first of them, as when the end of a whole walk fails. site: the writer's.
void TellEndFailed(const TraceSite& site, std::size_t index, platform::Long ended) {
  if (ended != 0 && index > 0) {
    ShowErrorBox(nullptr, kCannotSetValue, CustomRegList[0].valueName, static_cast<int>(ended));
  }
  TraceRunEnd(site, ended);
}

}  // namespace

RecordedValue RecordedValueOf(const CustomRegEntry& entry, unsigned char (&number)[kDwordBytes]) {
  if (entry.isText == 0) {
    std::uint32_t value = static_cast<std::uint32_t>(entry.dwordValue);
    for (platform::Dword i = 0; i < kDwordBytes; ++i) number[i] = static_cast<unsigned char>(value >> (8 * i));
    return {platform::kRegDword, number, kDwordBytes};
  }
  // The size passed is the text's length without its terminating NUL.
  return {platform::kRegSz, reinterpret_cast<const unsigned char*>(entry.textValue),
          static_cast<platform::Dword>(std::strlen(entry.textValue))};
}

std::size_t WrittenEntriesOf(const CustomRegEntry* table, std::size_t entries) {
  for (std::size_t index = 0; index < entries; ++index) {
    // A value name of "0" ends the walk before anything of the entry is written.
    if (std::strcmp(table[index].valueName, LIST_TERMINATOR) == 0) return index;
    // The terminator row the reader stored may carry a value of its own; nothing after it is written.
    if (std::strcmp(table[index].subKey, LIST_TERMINATOR) == 0) return index + 1;
  }
  return entries;
}

// The run ends where the walk ends (Platform.h, EndRun): the layer may have held the values back to write them
// together. At a failure it ends before the message, which may wait for the user, so that the values before
// the failing entry are in the registry as every value of a walk that returns 1 is.
int WriteCustomKey(RunObserver* observer) {
  const std::size_t written = WrittenEntriesOf(CustomRegList);
  for (std::size_t index = 0; index < written; ++index) {
    const CustomRegEntry& entry = CustomRegList[index];
    if (observer != nullptr) observer->RegEntryBegins(index);
    CC_TRACE_WITH(kRegEntry, entry.valueName);

    std::size_t prefixLength = sizeof DriverKeyPath - 1;
    std::size_t subKeyLength = std::strlen(entry.subKey);
    // The key path is shown whole even when it does not fit the buffer it would be opened from.
    char keyPath[sizeof DriverKeyPath + kPathChars] = {};
    std::memcpy(keyPath, DriverKeyPath, prefixLength);
    std::memcpy(keyPath + prefixLength, entry.subKey, subKeyLength + 1);
    if (prefixLength + subKeyLength >= kPathChars) {
      platform::Long ended = platform::EndRun();
      ShowErrorBox(nullptr, kCannotCreateKey, keyPath, static_cast<int>(platform::kErrorFilenameExcedRange));
      CC_TRACE_WITH(kKeyPathTooLong, keyPath);
      TellEndFailed(CC_TRACE_SITE, index, ended);
      return 0;
    }

    platform::RegistryKey key = nullptr;
    platform::Long status = platform::RegCreateKey(platform::HkeyLocalMachine(), keyPath, &key);
    if (status != 0) {
      platform::Long ended = platform::EndRun();
      ShowErrorBox(nullptr, kCannotCreateKey, keyPath, static_cast<int>(status));
      CC_TRACE_WITH(kRegCreateKeyFailed, status);
      TellEndFailed(CC_TRACE_SITE, index, ended);
      return 0;
    }
    unsigned char number[kDwordBytes];
    RecordedValue value = RecordedValueOf(entry, number);
    status = platform::RegSetValueEx(key, entry.valueName, 0, value.type, value.data, value.size);
    if (status != 0) {
      platform::Long ended = platform::EndRun();
      ShowErrorBox(nullptr, kCannotSetValue, entry.valueName, static_cast<int>(status));
      CC_TRACE_WITH(kRegSetValueExFailed, status);
      TellEndFailed(CC_TRACE_SITE, index, ended);
      platform::RegCloseKey(key);
      return 0;
    }
    platform::RegCloseKey(key);
  }
  platform::Long ended = platform::EndRun();
  if (ended == 0) return 1;
  // None of the values set reached the registry: the message names the first of them. A walk that set none
  // has lost nothing.
  if (written > 0) ShowErrorBox(nullptr, kCannotSetValue, CustomRegList[0].valueName, static_cast<int>(ended));
  TraceRunEnd(CC_TRACE_SITE, ended);
  return written > 0 ? 0 : 1;
}

}  // namespace customcheck
