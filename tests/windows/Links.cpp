#include "Links.h"

#include "ExtendedLengthPath.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

std::wstring Wide(const QString& path)
{
    return platform::ExtendedLengthPath(QDir::toNativeSeparators(path)).toStdWString();
}

bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

// The host's name for a path, which Wine's kernel32 knows.
QString HostPath(const QString& path)
{
    using HostName = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto hostName = reinterpret_cast<HostName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (hostName == nullptr)
        return {};
    char* name = hostName(QDir::toNativeSeparators(path).toStdWString().c_str());
    if (name == nullptr)
        return {};
    QString host = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return host;
}

// Wine starts a host program without a handle to wait on: the link is there
// once the system sees something at its name.
bool HostLink(const QString& link, const QString& target, std::string& why)
{
    const QString hostLink = HostPath(link);
    const QString hostTarget = HostPath(target);
    if (hostLink.isEmpty() || hostTarget.isEmpty()) {
        why = "Wine gives no host names here";
        return false;
    }
    std::wstring command =
        (QStringLiteral("/bin/ln -s \"") + hostTarget + QStringLiteral("\" \"") + hostLink + u'"')
            .toStdWString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        why = "Wine starts no host program here, error " + std::to_string(GetLastError());
        return false;
    }
    const std::wstring name = Wide(link);
    WIN32_FIND_DATAW found = {};
    for (int waited = 0; waited < 30000; ++waited) {
        const HANDLE search = FindFirstFileW(name.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return true;
        }
        Sleep(1);
    }
    why = "the host's ln made no link in 30 s";
    return false;
}

} // namespace

bool PlantLink(const QString& link, const QString& target, bool folder, std::string& why)
{
    if (UnderWine())
        return HostLink(link, target, why);
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags))
        return true;
    why = "no symbolic links here (needs developer mode or the privilege), error " +
          std::to_string(GetLastError());
    return false;
}
