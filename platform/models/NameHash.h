// The hash by which the indexes of names (the registry's keys and values, a directory's entries) place a
// folded name: FNV-1a, then a final mix so that the low bits that pick a slot depend on every byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

inline std::uint32_t NameHash(std::string_view bytes, std::uint32_t seed = 2166136261u) {
  std::uint32_t h = seed;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

}  // namespace platform
