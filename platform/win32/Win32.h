// The Windows headers for the win32 backend, without the A/W macros whose names our operations share.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winspool.h>

#undef CopyFile
#undef CreateFile
#undef DeleteFile
#undef FindFirstFile
#undef GetFileAttributes
#undef GetPrinterDriverDirectory
#undef GetPrivateProfileSection
#undef GetTempFileName
#undef GetTempPath
#undef IsBadStringPtr
#undef MessageBox
#undef MoveFileEx
#undef OutputDebugString
#undef RegCreateKey
#undef RegSetValueEx
#undef SetFileAttributes
