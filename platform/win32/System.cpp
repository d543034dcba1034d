// The print spooler, the message box, the code page and the debug output, passed straight to Windows.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

// Adapts a few unrelated Windows calls to the backend's types, turning BOOL into bool. The style
// values checked here let MessageBox hand type on untranslated.
static_assert(kMbIconError == MB_ICONERROR && kMbOk == MB_OK, "message box style");

bool GetPrinterDriverDirectory(const char* server, const char* environment, Dword level, char* buffer,
                               Dword capacity, Dword* needed) {
  DWORD size = 0;
  BOOL ok = ::GetPrinterDriverDirectoryA(const_cast<LPSTR>(server), const_cast<LPSTR>(environment), level,
                                         reinterpret_cast<LPBYTE>(buffer), capacity, &size);
  // Set on failure too: when the buffer is too small, Windows reports the bytes it requires.
  if (needed != nullptr) *needed = size;
  return ok != FALSE;
}

int MessageBox(WindowHandle owner, const char* text, const char* caption, Dword type) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

bool IsBadStringPtr(const char* text, std::size_t max) { return ::IsBadStringPtrA(text, max) != FALSE; }

// Judged by the system's ANSI code page, which thus decides where FieldSplitter::Next steps over a
// trail byte.
bool IsDBCSLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

void OutputDebugString(const char* text) { ::OutputDebugStringA(text); }

void Sleep(Dword milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform::backend
