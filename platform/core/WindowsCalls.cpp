/*
 * Forwards a table of replaceable functions to the Win32 calls of the same names and decides which
 * table a thread uses. Calls() follows the thread's pointer when one is set and otherwise falls
 * back to one shared system table. ScopedWindowsCalls swaps that pointer and puts the former one
 * back, so scopes can nest.
 */
#include "WindowsCalls.h"

#include <aclapi.h>

namespace platform {

namespace {

WindowsCalls MakeSystemCalls()
{
    WindowsCalls calls;
    // The security attributes and template file are fixed at null, so the handle is not inherited
    // by child processes and a new file gets default security.
    calls.CreateFileW = [](LPCWSTR name, DWORD access, DWORD share, DWORD disposition,
                           DWORD flags) {
        return ::CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
    };
    calls.ReadFile = [](HANDLE file, void* data, DWORD size, DWORD* done, OVERLAPPED* at) {
        return ::ReadFile(file, data, size, done, at);
    };
    calls.WriteFile = [](HANDLE file, const void* data, DWORD size, DWORD* done, OVERLAPPED* at) {
        return ::WriteFile(file, data, size, done, at);
    };
    calls.FlushFileBuffers = [](HANDLE file) { return ::FlushFileBuffers(file); };
    calls.CloseHandle = [](HANDLE file) { return ::CloseHandle(file); };
    calls.GetFileType = [](HANDLE file) { return ::GetFileType(file); };
    calls.GetFileInformationByHandle = [](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
        return ::GetFileInformationByHandle(file, info);
    };
    calls.GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info,
                                            DWORD size) {
        return ::GetFileInformationByHandleEx(file, kind, info, size);
    };
    calls.SetFileInformationByHandle = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info,
                                          DWORD size) {
        return ::SetFileInformationByHandle(file, kind, info, size);
    };
    calls.GetFinalPathNameByHandleW = [](HANDLE file, wchar_t* path, DWORD size, DWORD flags) {
        return ::GetFinalPathNameByHandleW(file, path, size, flags);
    };
    calls.GetFullPathNameW = [](LPCWSTR name, DWORD size, wchar_t* full) {
        return ::GetFullPathNameW(name, size, full, nullptr);
    };
    // With no backup name, the replaced file's old contents are not kept by this call.
    calls.ReplaceFileW = [](LPCWSTR replaced, LPCWSTR replacement, DWORD flags) {
        return ::ReplaceFileW(replaced, replacement, nullptr, flags, nullptr, nullptr);
    };
    calls.MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) {
        return ::MoveFileExW(from, to, flags);
    };
    calls.DeleteFileW = [](LPCWSTR name) { return ::DeleteFileW(name); };
    // The audit list is not asked for. Owner, group and dacl point into the descriptor, so they
    // are valid until it is released with LocalFree. The result is itself the error code, with
    // ERROR_SUCCESS for success.
    calls.GetSecurityInfo = [](HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                               PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
        return ::GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr,
                                 descriptor);
    };
    calls.SetSecurityInfo = [](HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group,
                               PACL dacl) {
        return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr);
    };
    calls.Sleep = [](DWORD milliseconds) { ::Sleep(milliseconds); };
    return calls;
}

thread_local const WindowsCalls* inForce = nullptr;

} // namespace

const WindowsCalls& SystemWindowsCalls()
{
    // Built on first use, with initialisation that is safe across threads, and then shared
    // unchanged by them all.
    static const WindowsCalls system = MakeSystemCalls();
    return system;
}

const WindowsCalls& Calls()
{
    return inForce != nullptr ? *inForce : SystemWindowsCalls();
}

// The address is kept, not a copy, so the table must outlive this object.
ScopedWindowsCalls::ScopedWindowsCalls(const WindowsCalls& calls) : previous_(inForce)
{
    inForce = &calls;
}

// Nested scopes must end in reverse order, or a pointer to an ended table could come back into
// force.
ScopedWindowsCalls::~ScopedWindowsCalls()
{
    inForce = previous_;
}

} // namespace platform
