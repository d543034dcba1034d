// Comparisons without regard to ASCII case, as Windows compares file, section, key and value names. Two names
// are the same name when their folded forms are equal: FoldName is the one fold, and every index of names
// (the registry's keys and values, a directory's entries) is keyed by what it gives.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Replaces *folded with the folded form of name.
inline void FoldName(std::string_view name, std::string* folded) {
  folded->resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) (*folded)[i] = LowerAscii(name[i]);
}

// The same as comparing the folded forms, without making them.
inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform
