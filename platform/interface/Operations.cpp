// The table of operations, filled with the functions of the backend that the build chose.
#include "Backend.h"

namespace platform {

namespace {
constexpr Operations kDefaults = {
    backend::GetLastError,
    backend::SetLastError,
    backend::FindFirstFile,
    backend::FindClose,
    backend::GetFileAttributes,
    backend::SetFileAttributes,
    backend::CompareFileTime,
    backend::CopyFile,
    backend::GetTempPath,
    backend::GetTempFileName,
    backend::MoveFileEx,
    backend::DeleteFile,
    backend::CreateFile,
    backend::GetFileSize,
    backend::CloseHandle,
    backend::GlobalAlloc,
    backend::GlobalLock,
    backend::GlobalUnlock,
    backend::GlobalFree,
    backend::GetPrivateProfileSection,
    backend::GetPrinterDriverDirectory,
    backend::RegCreateKey,
    backend::RegSetValueEx,
    backend::RegCloseKey,
    backend::BeginRun,
    backend::EndRun,
    backend::Sleep,
    backend::MessageBox,
    backend::IsBadStringPtr,
    backend::IsDBCSLeadByte,
    backend::OutputDebugString,
    nullptr,
};
Operations gCurrent = kDefaults;
}  // namespace

Operations& Current() { return gCurrent; }
const Operations& Defaults() { return kDefaults; }
void RestoreDefaults() { gCurrent = kDefaults; }

}  // namespace platform
