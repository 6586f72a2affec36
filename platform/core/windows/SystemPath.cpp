#include "windows/SystemPath.h"

#include "ExtendedLengthPath.h"
#include "windows/DiskFile.h"

#include <QDir>
#include <cstddef>
#include <vector>

namespace platform {

std::wstring SystemPath(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = Windows().GetFullPathNameW(
            native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return native;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    return ExtendedLengthPath(QString::fromStdWString(full)).toStdWString();
}

namespace {

// The drive of a full system path, \\?\C: of \\?\C:\dir\t.rcd; empty for any
// other kind of path.
std::wstring DriveOf(const std::wstring& path)
{
    const std::wstring prefix = L"\\\\?\\";
    if (path.size() < prefix.size() + 2 || path.compare(0, prefix.size(), prefix) != 0 ||
        path[prefix.size() + 1] != L':')
        return {};
    return path.substr(0, prefix.size() + 2);
}

// The file's path on its volume, joined to the drive that `requested` names
// when the file is on that drive's volume.
std::optional<std::wstring> OnRequestedDrive(HANDLE file, const std::wstring& requested)
{
    const std::wstring drive = DriveOf(requested);
    if (drive.empty())
        return std::nullopt;
    std::vector<std::byte> buffer(sizeof(FILE_NAME_INFO) + 65536 * sizeof(wchar_t));
    auto* const name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    BY_HANDLE_FILE_INFORMATION info = {};
    const auto root = FolderIdentity(drive + L'\\');
    if (!Windows().GetFileInformationByHandleEx(file, FileNameInfo, name,
                                                static_cast<DWORD>(buffer.size())) ||
        !Windows().GetFileInformationByHandle(file, &info) || !root ||
        root->Volume != info.dwVolumeSerialNumber)
        return std::nullopt;
    return drive + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

} // namespace

std::optional<std::wstring> FinalPath(HANDLE file, const std::wstring& requested)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            Windows().GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Wine gives up on paths longer than MAX_PATH, whatever the buffer.
        if (length == 0 || (length >= path.size() && path.size() > 32768))
            return OnRequestedDrive(file, requested);
        if (length < path.size()) {
            path.resize(length);
            return ExtendedLengthPath(QString::fromStdWString(path)).toStdWString();
        }
        path.resize(length);
    }
}

std::wstring FolderOf(const std::wstring& path)
{
    const auto split = path.find_last_of(L'\\');
    // With its separator: the root of a drive is C:\, never C:.
    return split == std::wstring::npos ? std::wstring() : path.substr(0, split + 1);
}

} // namespace platform
