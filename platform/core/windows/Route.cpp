#include "windows/Route.h"

#include "windows/DiskFile.h"
#include "windows/Handle.h"
#include "windows/SystemPath.h"

#include <QDir>

namespace platform {

namespace {

std::optional<FolderId> FolderAt(const std::wstring& folder)
{
    const auto identity = FolderIdentity(folder);
    if (!identity)
        return std::nullopt;
    return FolderId{identity->Volume, identity->Index};
}

HANDLE OpenForAttributes(const std::wstring& name, DWORD flags)
{
    return Windows().CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

QString NamePart(const std::wstring& path)
{
    return QString::fromStdWString(path.substr(FolderOf(path).size()));
}

std::wstring WithSeparator(const std::wstring& folder)
{
    return folder.ends_with(L'\\') ? folder : folder + L'\\';
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE object)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!Windows().GetFileInformationByHandle(object, &info))
        return std::nullopt;
    return info;
}

std::uint64_t IndexOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The folder a handle holds.
std::optional<FolderId> FolderIdOf(HANDLE folder)
{
    const auto info = InformationOf(folder);
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    return FolderId{info->dwVolumeSerialNumber, IndexOf(*info)};
}

bool SameFileHeld(HANDLE a, HANDLE b)
{
    const auto first = InformationOf(a);
    const auto second = InformationOf(b);
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           IndexOf(*first) == IndexOf(*second);
}

} // namespace

QString UserPath(const std::wstring& name)
{
    const QString path = QString::fromStdWString(name);
    if (path.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        return QStringLiteral("\\\\") + path.mid(8);
    if (path.startsWith(QStringLiteral("\\\\?\\")))
        return path.mid(4);
    return path;
}

std::optional<FileRoute> RouteAt(const std::wstring& name, HANDLE file)
{
    FileRoute route;
    // The name itself, not followed: a link or junction, or the file.
    const Handle itself(OpenForAttributes(name, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!itself) {
        // A file held but no longer at the name is no route at all.
        if (GetLastError() != ERROR_FILE_NOT_FOUND || file != INVALID_HANDLE_VALUE)
            return std::nullopt;
        // Nothing there yet: the name in its folder, wherever the way there
        // leads.
        const Handle folder(OpenForAttributes(FolderOf(name), 0));
        const auto where = folder ? FinalPath(folder.Get(), FolderOf(name)) : std::nullopt;
        const auto id = where ? FolderIdOf(folder.Get()) : std::nullopt;
        if (!id)
            return std::nullopt;
        route.Folder = *id;
        route.TargetFolder = *id;
        route.TargetName = NamePart(name);
        route.Target = UserPath(WithSeparator(*where) + NamePart(name).toStdWString());
        return route;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!Windows().GetFileInformationByHandleEx(itself.Get(), FileAttributeTagInfo, &tag,
                                                sizeof tag))
        return std::nullopt;
    route.ThroughLink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Every folder is found from the handles held, not by a second walk of
    // the path's text: the name's own place, its folders followed.
    const auto at = FinalPath(itself.Get(), name);
    const auto folder = at ? FolderAt(FolderOf(*at)) : std::nullopt;
    if (!folder)
        return std::nullopt;
    route.Folder = *folder;

    const Handle looked(file == INVALID_HANDLE_VALUE && route.ThroughLink
                            ? OpenForAttributes(name, 0)
                            : INVALID_HANDLE_VALUE);
    if (looked)
        file = looked.Get();
    else if (file == INVALID_HANDLE_VALUE && !route.ThroughLink)
        file = itself.Get();
    if (file == INVALID_HANDLE_VALUE) {
        // A link that leads nowhere.
        route.TargetFolder = route.Folder;
        route.TargetName = NamePart(*at);
        route.Target = UserPath(*at);
        return route;
    }
    // A name that is no link reaches the held file itself, or the name was
    // changed in between and there is no one route.
    if (!route.ThroughLink && !SameFileHeld(itself.Get(), file))
        return std::nullopt;
    const auto final = FinalPath(file, name);
    if (!final)
        return std::nullopt;
    route.Found = true;
    const auto targetFolder = FolderAt(FolderOf(*final));
    if (!targetFolder)
        return std::nullopt;
    route.TargetFolder = *targetFolder;
    route.TargetName = NamePart(*final);
    route.Target = UserPath(*final);
    return route;
}

} // namespace platform
