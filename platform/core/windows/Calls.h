#pragma once

#include "SystemCalls.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <aclapi.h>
#include <functional>
#include <windows.h>

namespace platform {

// Every system call the Windows file code makes, one member each, named as
// the call, in its own signature and with its own GetLastError convention, so
// that a test can fail any of them with the error it chooses, end the process
// there, or act as another program would between two of them.
struct WindowsCalls
{
    std::function<HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>
        CreateFileW;
    std::function<BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)> ReadFile;
    std::function<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> WriteFile;
    std::function<BOOL(HANDLE)> FlushFileBuffers;
    std::function<BOOL(HANDLE)> CloseHandle;
    std::function<DWORD(HANDLE)> GetFileType;
    std::function<BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION)> GetFileInformationByHandle;
    std::function<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>
        GetFileInformationByHandleEx;
    std::function<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>
        SetFileInformationByHandle;
    std::function<DWORD(HANDLE, LPWSTR, DWORD, DWORD)> GetFinalPathNameByHandleW;
    std::function<DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*)> GetFullPathNameW;
    std::function<BOOL(LPCWSTR)> DeleteFileW;
    std::function<HANDLE(LPCWSTR, LPWIN32_FIND_DATAW)> FindFirstFileW;
    std::function<BOOL(HANDLE, LPWIN32_FIND_DATAW)> FindNextFileW;
    std::function<BOOL(HANDLE)> FindClose;
    std::function<DWORD(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                        PSECURITY_DESCRIPTOR*)>
        GetSecurityInfo;
    std::function<DWORD(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL)>
        SetSecurityInfo;
    std::function<BOOL(HANDLE, DWORD, PHANDLE)> OpenProcessToken;
    std::function<BOOL(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD)> GetTokenInformation;
    // Between attempts on a file that some other program holds for a moment.
    std::function<void(DWORD)> Sleep;

    static const WindowsCalls& System();
};

// The calls in use on this thread.
inline const WindowsCalls& Windows() noexcept
{
    return SystemCalls<WindowsCalls>::Current();
}

using WindowsCallsOverride = SystemCalls<WindowsCalls>::Override;

} // namespace platform
