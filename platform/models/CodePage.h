// The machine's ANSI code page and the conversions between it and Unicode, as Windows makes them with
// MultiByteToWideChar and WideCharToMultiByte and no flags: a sequence that cannot be decoded becomes the code
// page's default character, a character without a mapping its best fit or '?'. Narrow strings (list text,
// names, registry keys and values) are in this code page on both platforms, as the export receives them.
// win32: the system's own code page and functions. posix: the code page CUSTOMCHECK_CODEPAGE names (1252 when
// it is unset or empty), converted by the measured tables of CodePageTables.inc and, for the double-byte code
// pages, glibc's iconv where Windows' tables agree with it (measured under Wine). A value that names no code
// page of the machine is no code page at all, never another one: the machine then runs nothing (Platform.h,
// BeginRun).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::codepage {

constexpr unsigned kDefault = 1252;
constexpr unsigned kUtf8 = 65001;
// No code page: what Ansi() gives on the posix machine when CUSTOMCHECK_CODEPAGE names none it has.
constexpr unsigned kNone = 0;

// The machine's ANSI code page; posix reads CUSTOMCHECK_CODEPAGE at each call, so that a host or a test may
// change it between calls, and gives kNone when its value is not the decimal number of a code page the machine
// has.
unsigned Ansi();
// Whether the machine can have codePage as its ANSI code page. posix: those of MachineCodePages().
bool IsSupported(unsigned codePage);
// The code pages the machine can have as its ANSI code page, in ascending order. posix: Windows' ANSI code pages,
// 874, 932, 936, 949, 950, 1250 to 1258, and 65001 (UTF-8). win32: those of them the system has.
const std::vector<unsigned>& MachineCodePages();
// The code pages MachineCodePages() lists, in words: "874, 932, ... or 65001".
std::string MachineCodePagesText();
// Whether byte starts a double-byte character in codePage (IsDBCSLeadByteEx).
bool IsLeadByte(unsigned codePage, unsigned char byte);
// The length in bytes of the character that starts at text[i], as Decode reads it (0 at the end): a lead
// byte with the byte after it unless that is a NUL or the end, a UTF-8 sequence by Windows' rule, else one
// byte. Everything that walks narrow text by its characters (a path's separators, a cut) steps by this.
std::size_t CharacterLength(std::string_view text, std::size_t i, unsigned codePage);

// Text decoded into characters; never fails. A lead byte takes the next byte with it unless that is a NUL or
// the end of the text. posix: in a code page the machine does not have (kNone), ASCII alone is read, every
// other byte as '?'.
std::u32string Decode(std::string_view text, unsigned codePage);
// Characters encoded; one without a mapping becomes its best fit or '?'. A character beyond the BMP is two
// UTF-16 units to Windows: two '?' in any code page but UTF-8.
std::string Encode(std::u32string_view text, unsigned codePage);
// Encode without a best fit or '?': false when a character has no exact mapping.
bool EncodeExactly(std::u32string_view text, unsigned codePage, std::string* out);
// Text as the code page holds it once it has been through Unicode and back, as Windows keeps a name or a
// text it was given narrow (in UTF-16) and hands it back narrow: the same text unless it held a sequence
// that cannot be decoded.
std::string RoundTrip(std::string_view text, unsigned codePage);

// How text is shown to a user: in UTF-8 for a terminal that takes it, in ASCII for any other terminal (a
// character beyond it as \xNN of its bytes in the code page), or as the code page's own bytes (the Windows
// console, which shows them itself).
enum class Display { kUtf8, kAscii, kCodePage };
// UTF-8 when the locale says so (the first set of LC_ALL, LC_CTYPE and LANG names a UTF-8 character set),
// else ASCII; on Windows, the code page.
Display TerminalDisplay();
// Text in the code page as a user reads it: decoded and written in display's form; every control character
// (C0, DEL, C1) as \xNN of its bytes, a tab as \t, except a tab or line feed when keepLayout is set.
std::string ForDisplay(std::string_view text, unsigned codePage, Display display, bool keepLayout = false);

// UTF-8: names on the POSIX machine's disk, the host's output.
std::string ToUtf8(std::u32string_view text);
// An invalid sequence becomes U+FFFD; valid, when given, tells whether there was none.
std::u32string FromUtf8(std::string_view text, bool* valid = nullptr);

// UTF-16, as Windows' wide functions take and give text: a character beyond the BMP is a surrogate pair, and
// a surrogate without its other half stays as it is.
std::u16string ToUtf16(std::u32string_view text);
std::u32string FromUtf16(std::u16string_view units);

}  // namespace platform::codepage
