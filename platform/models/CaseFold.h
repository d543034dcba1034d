// Names compared without regard to case, as Windows compares file, key and value names: letter by letter
// through Unicode, a letter and its other case being one when each is the other's simple case mapping (so É
// is é, but ß is not SS and ς is not σ; measured under Wine over every BMP character). The same rule in every
// code page and locale. Section names of a list file are not names in this sense: they compare in ASCII only
// (AsciiCase.h).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The one folding: the lowercase letter of a pair for either of its two, any other character unchanged.
char32_t FoldCase(char32_t c);
// The uppercase letter of a pair for either of its two: the order in which Windows lists a directory.
char32_t UpperCase(char32_t c);

// A name in the ANSI code page as it compares: decoded, each character folded, as UTF-8. Two names are the
// same name when their folded forms are equal: every index of names (the registry's keys and values, a
// directory's entries) is keyed by what these give. A '\\' in a folded form is always a separator.
std::string FoldedName(std::string_view name);
// The same into *folded, whose room is kept between calls.
void FoldName(std::string_view name, std::string* folded);
// The same for a name in UTF-8, as the POSIX machine's disk holds names.
std::string FoldedUtf8Name(std::string_view name);
void FoldUtf8Name(std::string_view name, std::string* folded);
// Whether two names in the ANSI code page are the same name.
bool SameName(std::string_view a, std::string_view b);

// -1, 0 or 1 as a comes before, with or after b when Windows lists a directory: character by character,
// each as its uppercase letter, in UTF-16 order.
int CompareForListing(std::u32string_view a, std::u32string_view b);

}  // namespace platform
