// Each backend (posix/ or win32/) implements these, one function for each operation of Platform.h and with
// its contract; Operations.cpp gathers them into the table.
#pragma once

#include "Platform.h"

namespace platform::backend {

Dword GetLastError();
void SetLastError(Dword code);
FindHandle FindFirstFile(const char* path, FindData* data);
bool FindClose(FindHandle handle);
Dword GetFileAttributes(const char* path);
bool SetFileAttributes(const char* path, Dword attributes);
Long CompareFileTime(const FileTime* first, const FileTime* second);
bool CopyFile(const char* source, const char* destination, bool failIfExists);
Dword GetTempPath(Dword capacity, char* buffer);
unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer);
bool MoveFileEx(const char* existing, const char* newName, Dword flags);
bool DeleteFile(const char* path);
FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes);
Dword GetFileSize(FileHandle file, Dword* sizeHigh);
bool CloseHandle(FileHandle file);
MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes);
void* GlobalLock(MemoryHandle block);
bool GlobalUnlock(MemoryHandle block);
MemoryHandle GlobalFree(MemoryHandle block);
Dword GetPrivateProfileSection(const char* section, char* buffer, Dword capacity, const char* path);
bool GetPrinterDriverDirectory(const char* server, const char* environment, Dword level, char* buffer,
                               Dword capacity, Dword* needed);
Long RegCreateKey(RegistryKey root, const char* subKey, RegistryKey* result);
Long RegSetValueEx(RegistryKey key, const char* valueName, Dword reserved, Dword type, const unsigned char* data,
                   Dword size);
Long RegCloseKey(RegistryKey key);
Long BeginRun();
Long EndRun();
void Sleep(Dword milliseconds);
int MessageBox(WindowHandle owner, const char* text, const char* caption, Dword type);
bool IsBadStringPtr(const char* text, std::size_t max);
bool IsDBCSLeadByte(unsigned char byte);
void OutputDebugString(const char* text);

}  // namespace platform::backend
