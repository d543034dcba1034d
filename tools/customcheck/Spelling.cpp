// The edit distance, one row of the table at a time.
#include "Spelling.h"

#include <algorithm>
#include <vector>

#include "AsciiCase.h"

namespace customcheck::tool {

std::size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      bool same = ignoreCase ? platform::LowerAscii(a[i - 1]) == platform::LowerAscii(b[j - 1]) : a[i - 1] == b[j - 1];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace customcheck::tool
