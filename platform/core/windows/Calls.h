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

// Every system call the Windows file code makes, once: X(name, result,
// (parameters)), named as the call, in its own signature and with its own
// GetLastError convention. The table's members, their defaults (the calls
// themselves, in windows/Calls.cpp) and the sweep's wrappers are all made
// from this list, so that a call cannot be made without being swept.
#define PLUMBRIGHT_WINDOWS_CALLS(X)                                                                \
    X(CreateFileW, HANDLE, (LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE))   \
    X(ReadFile, BOOL, (HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED))                              \
    X(WriteFile, BOOL, (HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED))                            \
    X(FlushFileBuffers, BOOL, (HANDLE))                                                            \
    X(CloseHandle, BOOL, (HANDLE))                                                                 \
    X(GetFileType, DWORD, (HANDLE))                                                                \
    X(GetFileInformationByHandle, BOOL, (HANDLE, LPBY_HANDLE_FILE_INFORMATION))                    \
    X(GetFileInformationByHandleEx, BOOL, (HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD))      \
    X(SetFileInformationByHandle, BOOL, (HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD))        \
    X(GetFinalPathNameByHandleW, DWORD, (HANDLE, LPWSTR, DWORD, DWORD))                            \
    X(GetFullPathNameW, DWORD, (LPCWSTR, DWORD, LPWSTR, LPWSTR*))                                  \
    X(DeleteFileW, BOOL, (LPCWSTR))                                                                \
    X(FindFirstFileW, HANDLE, (LPCWSTR, LPWIN32_FIND_DATAW))                                       \
    X(FindNextFileW, BOOL, (HANDLE, LPWIN32_FIND_DATAW))                                           \
    X(FindClose, BOOL, (HANDLE))                                                                   \
    /* These two give their error as their result. */                                              \
    X(GetSecurityInfo, DWORD,                                                                      \
      (HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,                   \
       PSECURITY_DESCRIPTOR*))                                                                     \
    X(SetSecurityInfo, DWORD,                                                                      \
      (HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL))                      \
    X(OpenProcessToken, BOOL, (HANDLE, DWORD, PHANDLE))                                            \
    X(GetTokenInformation, BOOL, (HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD))         \
    /* Between attempts on a file that some other program holds for a moment. */                   \
    X(Sleep, void, (DWORD))

namespace platform {

// So that a test can fail any of them with the error it chooses, end the
// process there, or act as another program would between two of them.
struct WindowsCalls
{
#define PLUMBRIGHT_WINDOWS_MEMBER(name, result, parameters) std::function<result parameters> name;
    PLUMBRIGHT_WINDOWS_CALLS(PLUMBRIGHT_WINDOWS_MEMBER)
#undef PLUMBRIGHT_WINDOWS_MEMBER

    static const WindowsCalls& System();
};

// The calls in use on this thread.
inline const WindowsCalls& Windows() noexcept
{
    return SystemCalls<WindowsCalls>::Current();
}

using WindowsCallsOverride = SystemCalls<WindowsCalls>::Override;

} // namespace platform
