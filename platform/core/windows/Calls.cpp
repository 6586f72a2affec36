/*
 * Fills, once, the table that stands for the system's own calls.
 */
#include "windows/Calls.h"

namespace platform {

const WindowsCalls& WindowsCalls::System()
{
    // Filled by position, so the order must be that of PLUMBRIGHT_WINDOWS_CALLS: FlushFileBuffers
    // and CloseHandle, alike in signature, would swap without a compile error.
    static const WindowsCalls system = {
        ::CreateFileW,
        ::ReadFile,
        ::WriteFile,
        ::FlushFileBuffers,
        ::CloseHandle,
        ::GetFileType,
        ::GetFileInformationByHandle,
        ::GetFileInformationByHandleEx,
        ::SetFileInformationByHandle,
        ::GetFinalPathNameByHandleW,
        ::GetFullPathNameW,
        ::DeleteFileW,
        ::FindFirstFileW,
        ::FindNextFileW,
        ::FindClose,
        ::GetSecurityInfo,
        ::SetSecurityInfo,
        ::OpenProcessToken,
        ::GetTokenInformation,
        ::Sleep,
    };
    return system;
}

} // namespace platform
