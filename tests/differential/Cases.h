// Cases for comparing the two builds: each a list file, the package it lies in, and what the machine holds
// before the run, made from a seed and an index by mutating a valid list the way package authors get lists
// wrong (blanks, comments, case, repeated sections, '=', line ends, byte-order marks, numbers, lengths near
// every limit, missing fields, bad modes, missing sources, directories, destinations older, newer, read-only
// and in use, bytes beyond ASCII, NULs, names with dots, blanks, refused characters and device names). The
// same seed and index give the same case on every platform, so that a case run natively and under Wine, or
// through two commands of the host, can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace differential {

// The machine a case assumes, so that every path has the same length on both platforms: the package
// directory the export is given, and the printer-driver directory as Wine names it
// (C:\windows\system32\spool\drivers\w32x86).
constexpr std::size_t kPackageDirectoryChars = 24;
constexpr std::size_t kDriverDirectoryChars = 40;

// A file or directory of a case, by its path relative to where it lies ('\' between components), in the
// case's code page.
struct Entry {
  std::string path;
  bool directory = false;
  std::string content;
  bool readOnly = false;
  std::int64_t writeTime = 0;  // seconds since 1970, UTC
  bool inUse = false;          // held open without sharing while the export runs
};

// A registry value below the driver key before the run.
struct Value {
  std::string subKey;  // below the driver key; "" for the key itself
  std::string name;
  std::uint32_t type = 0;
  std::string data;
};

struct Case {
  std::uint64_t seed = 0;
  std::size_t index = 0;
  unsigned codePage = 1252;
  std::string mutations;        // what was done to the valid list, one word each
  std::string listFile;         // the list file's name in the package
  std::string listName;         // the name the export is given, which may spell it otherwise
  std::string list;             // the list file's bytes
  std::vector<Entry> package;   // below the package directory
  std::vector<Entry> driver;    // below the driver directory
  std::vector<Value> registry;  // below the driver key
};

// The case of that seed and index for a machine in codePage (1252, 932, 936, 949 or 950).
Case MakeCase(std::uint64_t seed, std::size_t index, unsigned codePage);

}  // namespace differential
