// Win32's reading of a path, before a file system sees it.
#include "WindowsNames.h"

#include <algorithm>

#include "CodePage.h"

namespace platform::names {

namespace {

bool IsSeparator(char32_t c) { return c == U'\\' || c == U'/'; }

char32_t LowerAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

bool EqualsAscii(std::u32string_view text, const char* name) {
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (i >= text.size() || LowerAscii(text[i]) != static_cast<char32_t>(name[i])) return false;
  }
  return i == text.size();
}

bool OnlyDots(std::u32string_view text) { return text.find_first_not_of(U'.') == std::u32string_view::npos; }

}  // namespace

bool IsRefused(char32_t c) {
  return (c >= 0x01 && c <= 0x1F) || c == U'<' || c == U'>' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
}

bool IsWildcard(char32_t c) { return c == U'*' || c == U'?' || c == U'>'; }

std::u32string TrimmedName(std::u32string_view component) {
  std::size_t end = component.size();
  while (end > 0 && (component[end - 1] == U'.' || component[end - 1] == U' ')) --end;
  return std::u32string(component.substr(0, end));
}

Device DeviceOf(std::u32string_view component, std::u32string* name) {
  std::size_t end = component.find_first_of(U".:");
  std::u32string_view base = component.substr(0, end);
  while (!base.empty() && base.back() == U' ') base.remove_suffix(1);
  Device device = Device::kNone;
  if (EqualsAscii(base, "nul")) {
    device = Device::kNul;
  } else if (EqualsAscii(base, "con") || EqualsAscii(base, "conin$") || EqualsAscii(base, "conout$")) {
    device = Device::kConsole;
  } else if (EqualsAscii(base, "aux") || EqualsAscii(base, "prn")) {
    device = Device::kPort;
  } else if (base.size() == 4 && (EqualsAscii(base.substr(0, 3), "com") || EqualsAscii(base.substr(0, 3), "lpt")) &&
             base[3] >= U'1' && base[3] <= U'9') {
    // COM1 to COM9 and LPT1 to LPT9; COM0, COM10 and the superscript digits are ordinary names to Wine.
    device = Device::kPort;
  }
  if (device != Device::kNone && name != nullptr) *name = std::u32string(base);
  return device;
}

WindowsPath ReadWindowsPath(std::u32string_view path) {
  WindowsPath result;
  if (path.empty()) {
    result.empty = true;
    return result;
  }
  result.absolute = IsSeparator(path.front());
  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  result.endsInSeparator = IsSeparator(path.back());
  std::size_t directories = result.endsInSeparator ? parts.size() : (parts.empty() ? 0 : parts.size() - 1);

  // Each directory kept with whether Win32 refuses it; '..' takes away a refused one with the rest, as the
  // text is resolved before any name is checked.
  std::vector<bool> refused;
  auto push = [&](std::u32string_view component, bool bad) {
    if (component == U".") return;
    if (component == U"..") {
      // Resolved as text: above the root stays at the root; a relative path keeps the '..' it cannot resolve.
      if (!result.directories.empty() && result.directories.back() != U"..") {
        result.directories.pop_back();
        refused.pop_back();
      } else if (!result.absolute) {
        result.directories.emplace_back(component);
        refused.push_back(false);
      }
      return;
    }
    result.directories.emplace_back(component);
    refused.push_back(bad);
  };

  for (std::size_t i = 0; i < directories; ++i) {
    std::u32string_view component = parts[i];
    bool bad = false;
    if (component != U"." && component != U"..") {
      for (char32_t c : component) bad = bad || IsRefused(c);
      if (OnlyDots(component)) {
        bad = true;
      } else if (component.back() == U'.') {
        // A directory component loses one trailing dot, and no blank.
        component.remove_suffix(1);
      }
    }
    push(component, bad);
  }
  auto settle = [&] {
    result.badDirectory = std::find(refused.begin(), refused.end(), true) != refused.end();
  };
  if (result.endsInSeparator || parts.empty()) {
    settle();
    return result;
  }

  std::u32string_view last = parts.back();
  if (last == U"." || last == U"..") {
    // The directory itself or its parent: its own name is the last component.
    push(last, false);
    if (!result.directories.empty() && result.directories.back() != U"..") {
      result.last = result.directories.back();
      result.lastRefused = refused.back();
      result.directories.pop_back();
      refused.pop_back();
    } else {
      result.namesDirectoryItself = true;
    }
    settle();
    return result;
  }
  settle();
  result.last = TrimmedName(last);
  if (result.last.empty()) {
    result.namesDirectoryItself = true;
    return result;
  }
  // A device name is read first: what follows its '.' or ':' is not looked at, refused characters and all.
  result.device = DeviceOf(result.last, &result.deviceName);
  if (result.device != Device::kNone) return result;
  for (char32_t c : result.last) {
    result.lastRefused = result.lastRefused || IsRefused(c);
    result.lastWildcard = result.lastWildcard || IsWildcard(c);
  }
  return result;
}

WindowsPath ReadAnsiPath(std::string_view path, unsigned codePage) {
  return ReadWindowsPath(codepage::Decode(path, codePage));
}

std::vector<std::size_t> AnsiSeparators(std::string_view path, unsigned codePage) {
  std::vector<std::size_t> separators;
  for (std::size_t i = 0; i < path.size(); i += codepage::CharacterLength(path, i, codePage)) {
    if (path[i] == '\\' || path[i] == '/') separators.push_back(i);
  }
  return separators;
}

AnsiSplit SplitAtLastName(std::string_view path, unsigned codePage) {
  AnsiSplit split;
  std::vector<std::size_t> separators = AnsiSeparators(path, codePage);
  if (separators.empty()) {
    split.name = std::string(path);
    return split;
  }
  split.separated = true;
  std::size_t last = separators.back();
  split.name = std::string(path.substr(last + 1));
  // Separators run together count as one: the directory ends before the first of them.
  std::size_t end = last;
  for (auto it = separators.rbegin() + 1; it != separators.rend() && *it + 1 == end; ++it) end = *it;
  split.directory = std::string(path.substr(0, end));
  return split;
}

bool EndsInSeparator(std::string_view path, unsigned codePage) {
  std::vector<std::size_t> separators = AnsiSeparators(path, codePage);
  return !separators.empty() && separators.back() + 1 == path.size();
}

std::string WithSeparator(std::string_view path, unsigned codePage, char separator) {
  std::string out(path);
  for (std::size_t at : AnsiSeparators(path, codePage)) out[at] = separator;
  return out;
}

NameVerdict JudgeName(const WindowsPath& path) {
  if (path.empty) return NameVerdict::kEmpty;
  // A device is refused only by the directory it is named in.
  if (path.device != Device::kNone) return NameVerdict::kDevice;
  if (path.badDirectory || (!path.NoName() && path.lastRefused)) return NameVerdict::kRefused;
  if (path.NoName()) return NameVerdict::kNoName;
  return NameVerdict::kLookUp;
}

Dword ErrorOf(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::kEmpty: return kErrorPathNotFound;
    case NameVerdict::kRefused: return kErrorInvalidName;
    default: return kErrorSuccess;
  }
}

Dword DeviceOpenError(Device device) {
  switch (device) {
    case Device::kNul: return kErrorSuccess;
    case Device::kConsole: return kErrorInvalidHandle;
    default: return kErrorFileNotFound;
  }
}

Dword CopyDeviceError(Device device, bool source) {
  if (device == Device::kNul && source) return kErrorInvalidParameter;
  return DeviceOpenError(device);
}

}  // namespace platform::names
