#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <functional>
#include <windows.h>

namespace platform {

// Every system call the Windows file code makes, one entry each with the
// call's own name and arguments, so that a test can fail any of them with the
// error it chooses, end the process there, or act as another program would
// between two of them.
struct WindowsCalls
{
    std::function<HANDLE(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags)>
        CreateFileW;
    std::function<BOOL(HANDLE file, void* data, DWORD size, DWORD* done, OVERLAPPED* at)> ReadFile;
    std::function<BOOL(HANDLE file, const void* data, DWORD size, DWORD* done, OVERLAPPED* at)>
        WriteFile;
    std::function<BOOL(HANDLE file)> FlushFileBuffers;
    std::function<BOOL(HANDLE file)> CloseHandle;
    std::function<DWORD(HANDLE file)> GetFileType;
    std::function<BOOL(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)> GetFileInformationByHandle;
    std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size)>
        GetFileInformationByHandleEx;
    std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size)>
        SetFileInformationByHandle;
    std::function<DWORD(HANDLE file, wchar_t* path, DWORD size, DWORD flags)>
        GetFinalPathNameByHandleW;
    std::function<DWORD(LPCWSTR name, DWORD size, wchar_t* full)> GetFullPathNameW;
    std::function<BOOL(LPCWSTR replaced, LPCWSTR replacement, DWORD flags)> ReplaceFileW;
    std::function<BOOL(LPCWSTR from, LPCWSTR to, DWORD flags)> MoveFileExW;
    std::function<BOOL(LPCWSTR name)> DeleteFileW;
    // The owner, group and access list of one file given to another.
    std::function<DWORD(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                        PACL* dacl, PSECURITY_DESCRIPTOR* descriptor)>
        GetSecurityInfo;
    std::function<DWORD(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl)>
        SetSecurityInfo;
    // Between attempts on a file some other program holds for a moment.
    std::function<void(DWORD milliseconds)> Sleep;
};

// The system's own calls.
const WindowsCalls& SystemWindowsCalls();

// The table the file code calls through: the system's own, unless a test has
// put another in force.
const WindowsCalls& Calls();

// Puts a table in force until it goes out of scope, for the thread that made
// it. The file code is reached through the track document and the window's
// commands, none of which should carry a test's seam in its signature: a
// thread's one pointer, set only here, keeps the seam out of them.
class ScopedWindowsCalls
{
public:
    explicit ScopedWindowsCalls(const WindowsCalls& calls);
    ~ScopedWindowsCalls();
    ScopedWindowsCalls(const ScopedWindowsCalls&) = delete;
    ScopedWindowsCalls& operator=(const ScopedWindowsCalls&) = delete;

private:
    const WindowsCalls* previous_;
};

} // namespace platform
