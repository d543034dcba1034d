// One line of MeasureCodePages.exe's output, as the table generator and the checker read it:
//   <kind> <code page> <left> -> <right>   kind M (bytes -> UTF-16 units), W (units -> bytes) or L (a count)
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct Measurement {
  std::string kind;
  unsigned page = 0;
  std::vector<unsigned> left;   // hexadecimal numbers before the arrow (for L, the count in decimal)
  std::vector<unsigned> right;  // hexadecimal numbers after it
};

inline Measurement ReadMeasurement(const std::string& line) {
  Measurement m;
  std::istringstream words(line);
  words >> m.kind >> m.page;
  bool arrow = false;
  std::string word;
  while (words >> word) {
    if (word == "->") {
      arrow = true;
      continue;
    }
    int base = m.kind == "L" ? 10 : 16;
    (arrow ? m.right : m.left).push_back(static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, base)));
  }
  return m;
}
