/*
 * Gives tests symbolic links, through the Windows call or, under Wine, by running `ln -s` in the
 * host's shell. PlantLink picks the way by UnderWine. The Wine way turns both paths into host
 * names with HostPath, then RunOnHost starts the shell and polls for a marker file that the shell
 * makes last.
 */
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
    // Windows does not turn forward slashes round in an extended-length path, so that happens
    // first.
    return platform::ExtendedLengthPath(QDir::toNativeSeparators(path)).toStdWString();
}

bool UnderWine()
{
    // Wine's ntdll exports this name and Windows' own does not; looking it up at run time lets one
    // program start on both.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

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
    // Wine allocates the name on the process heap and leaves it to the caller, so it is freed
    // here, once copied into `host`.
    HeapFree(GetProcessHeap(), 0, name);
    return host;
}

bool RunOnHost(const QString& command, std::string& why)
{
    // Wine starts a host program without a handle to wait on: it leaves a
    // mark once done.
    static int runs = 0;
    // Process id and counter keep marks apart: the second run in process 812 waits for
    // plumbright-host-812-2.
    const QString mark = QDir::temp().filePath(
        QStringLiteral("plumbright-host-%1-%2").arg(GetCurrentProcessId()).arg(++runs));
    const QString hostMark = HostPath(mark);
    if (hostMark.isEmpty()) {
        why = "Wine gives no host names here";
        return false;
    }
    // With `;` the mark appears even when the command fails, so true means finished, not
    // succeeded. The command sits inside double quotes and must hold none itself. CreateProcessW
    // may write to its command line, hence a buffer of its own.
    std::wstring line = (QStringLiteral("/bin/sh -c \"") + command + QStringLiteral("; : > '") +
                         hostMark + QStringLiteral("'\""))
                            .toStdWString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        why = "Wine starts no host program here, error " + std::to_string(GetLastError());
        return false;
    }
    const std::wstring marked = Wide(mark);
    for (int waited = 0; waited < 60000; ++waited) {
        if (GetFileAttributesW(marked.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(marked.c_str());
            return true;
        }
        Sleep(1);
    }
    why = "the host's shell did not finish in a minute";
    return false;
}

bool PlantLink(const QString& link, const QString& target, bool folder, std::string& why)
{
    if (UnderWine())
        return RunOnHost(QStringLiteral("ln -s '%1' '%2'").arg(HostPath(target), HostPath(link)),
                         why);
    // A Windows link is made as a file or a folder link, so the caller has to say which.
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags))
        return true;
    why = "no symbolic links here (needs developer mode or the privilege), error " +
          std::to_string(GetLastError());
    return false;
}
