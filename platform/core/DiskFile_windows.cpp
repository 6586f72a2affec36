/*
 * Reads and changes file metadata through Windows handles. A stamp joins size and times with the
 * volume serial number and file index, so it reflects both which file it is and what state it is
 * in; a folder's identity uses the last two alone. Queries return nullopt when a system call
 * fails, and the setters return false.
 */
#include "DiskFile_windows.h"

#include "WindowsHandle.h"

namespace platform {

namespace {

std::uint64_t Wide(DWORD high, DWORD low)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 5
    // give 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Reading attributes only, which no share mode of another program denies.
Handle OpenAttributes(const std::wstring& name, DWORD flags)
{
    return Handle(Windows().CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr));
}

} // namespace

std::optional<FileStamp> DiskFileStamp(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    // Pipes, consoles and folders get no stamp.
    if (Windows().GetFileType(file) != FILE_TYPE_DISK ||
        !Windows().GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    // A rewrite with its modification time put back still moves this one.
    FILE_BASIC_INFO basic = {};
    if (!Windows().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    FileStamp stamp;
    stamp.Size = static_cast<std::int64_t>(Wide(info.nFileSizeHigh, info.nFileSizeLow));
    stamp.Modified = static_cast<std::int64_t>(
        Wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    stamp.Changed = basic.ChangeTime.QuadPart;
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = Wide(info.nFileIndexHigh, info.nFileIndexLow);
    return stamp;
}

std::optional<FileStamp> StampAt(const std::wstring& name)
{
    const Handle file = OpenAttributes(name, FILE_ATTRIBUTE_NORMAL);
    // A name that cannot be opened gives nullopt, just as something other than a disk file does.
    return file ? DiskFileStamp(file.Get()) : std::nullopt;
}

std::optional<DWORD> LinkCount(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!Windows().GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return info.nNumberOfLinks;
}

std::optional<DWORD> KeptAttributes(HANDLE file)
{
    FILE_BASIC_INFO basic = {};
    if (!Windows().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    // Other attributes are dropped: a hidden, read-only file gives FILE_ATTRIBUTE_HIDDEN alone.
    // Zero means none of these is set, which differs from nullopt.
    constexpr DWORD Settable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE;
    return basic.FileAttributes & Settable;
}

bool SetAttributes(HANDLE file, DWORD attributes)
{
    // Zero times leave the file's times as they are.
    FILE_BASIC_INFO basic = {};
    // Windows takes zero here as "no change", so clearing the attributes needs
    // FILE_ATTRIBUTE_NORMAL.
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return Windows().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SetSize(HANDLE file, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end = {};
    // A smaller size cuts the file off, a larger one extends it; the handle's file position stays
    // put.
    end.EndOfFile.QuadPart = size;
    return Windows().SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

std::optional<FileStamp> FolderIdentity(const std::wstring& folder)
{
    // CreateFileW opens a folder only with this flag, which lets plain files through too, hence
    // the directory check below.
    const Handle handle = OpenAttributes(folder, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!handle || !Windows().GetFileInformationByHandle(handle.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    FileStamp identity;
    // Size and times are left out, so adding a file to the folder does not alter its identity.
    identity.Volume = info.dwVolumeSerialNumber;
    identity.Index = Wide(info.nFileIndexHigh, info.nFileIndexLow);
    return identity;
}

} // namespace platform
