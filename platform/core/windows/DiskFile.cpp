/*
 * Reads and changes the state of files through open handles: stamps, attributes, access lists,
 * names and sizes. The stamp functions turn what the system reports into a FileStamp, whose volume
 * and index tell one file from another while size and times tell its states apart. Functions that
 * take a path open it for attributes only and then work on that handle, so that all they read
 * belongs to one file. File calls go through the Windows() table, and failure comes back as an
 * empty optional or false.
 */
#include "windows/DiskFile.h"

#include "windows/Handle.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform {

namespace {

std::uint64_t Wide(DWORD high, DWORD low)
{
    // Widened before the shift, which would be undefined on a 32-bit value: high 1 and low 5 give
    // 4294967301.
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
    // The type is asked first, so that a pipe or console is turned away before any file
    // information is requested.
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
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all, and a link is followed to
    // its file.
    const Handle file = OpenAttributes(name, FILE_ATTRIBUTE_NORMAL);
    return file ? DiskFileStamp(file.Get()) : std::nullopt;
}

std::optional<DWORD> LinkCount(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!Windows().GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return info.nNumberOfLinks;
}

std::optional<bool> ReadOnly(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!Windows().GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<DWORD> KeptAttributes(HANDLE file)
{
    FILE_BASIC_INFO basic = {};
    if (!Windows().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    // The mask drops read-only and whatever else cannot simply be handed on: hidden and read-only
    // (0x2 | 0x1) gives 0x2, read-only alone gives 0.
    constexpr DWORD Settable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE;
    return basic.FileAttributes & Settable;
}

bool SetAttributes(HANDLE file, DWORD attributes)
{
    // Zero times leave the file's times as they are.
    FILE_BASIC_INFO basic = {};
    // Zero would tell the system to leave the attributes unchanged; FILE_ATTRIBUTE_NORMAL is what
    // clears them.
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return Windows().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool CopyIdentity(HANDLE from, HANDLE to)
{
    FILE_BASIC_INFO basic = {};
    const auto attributes = KeptAttributes(from);
    // KeptAttributes returns only the masked attributes, so the creation time needs a read of its
    // own.
    if (!attributes ||
        !Windows().GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic))
        return false;
    // Starts from zero so that only the creation time and attributes are given; the other times
    // stay those of `to`. A failure further down leaves these already changed.
    FILE_BASIC_INFO given = {};
    given.CreationTime = basic.CreationTime;
    given.FileAttributes = *attributes == 0 ? FILE_ATTRIBUTE_NORMAL : *attributes;
    if (!Windows().SetFileInformationByHandle(to, FileBasicInfo, &given, sizeof given))
        return false;

    // The list points into the descriptor's memory, so the descriptor may be freed only after
    // SetSecurityInfo has used the list.
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (Windows().GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // Inherited entries come from the folder again; a list that inherits
    // nothing stays so.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // Control bits that cannot be read count as not protected.
    const bool isProtected = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                             (control & SE_DACL_PROTECTED) != 0;
    const DWORD set = Windows().SetSecurityInfo(
        to, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION),
        nullptr, nullptr, list, nullptr);
    LocalFree(descriptor);
    return set == ERROR_SUCCESS;
}

bool RenameHeld(HANDLE file, const std::wstring& to)
{
    // The name follows the structure, ended by a null the system reads too.
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + (to.size() + 1) * sizeof(wchar_t));
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // A file already at `to` makes the rename fail instead of being overwritten.
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    // In bytes and without the closing null: a path of 10 characters gives 20, while the buffer
    // has room for 22 after the structure.
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    return Windows().SetFileInformationByHandle(file, FileRenameInfo, rename,
                                                static_cast<DWORD>(buffer.size())) != 0;
}

bool SetSize(HANDLE file, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end = {};
    // An absolute size, independent of the handle's file position.
    end.EndOfFile.QuadPart = size;
    return Windows().SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

std::optional<FileStamp> FolderIdentity(const std::wstring& folder)
{
    // CreateFileW opens a folder only with this flag.
    const Handle handle = OpenAttributes(folder, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!handle || !Windows().GetFileInformationByHandle(handle.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    // Size and times keep their defaults, so this is for comparing identity, not state.
    FileStamp identity;
    identity.Volume = info.dwVolumeSerialNumber;
    identity.Index = Wide(info.nFileIndexHigh, info.nFileIndexLow);
    return identity;
}

} // namespace platform
