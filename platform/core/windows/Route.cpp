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
    const auto folder = FolderAt(FolderOf(name));
    if (!folder)
        return std::nullopt;
    route.Folder = *folder;

    // The name itself, not followed: a link or junction, or the file.
    const Handle itself(OpenForAttributes(name, FILE_FLAG_OPEN_REPARSE_POINT));
    if (itself) {
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        if (!Windows().GetFileInformationByHandleEx(itself.Get(), FileAttributeTagInfo, &tag,
                                                    sizeof tag))
            return std::nullopt;
        route.ThroughLink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }

    const Handle looked(file == INVALID_HANDLE_VALUE && itself ? OpenForAttributes(name, 0)
                                                               : INVALID_HANDLE_VALUE);
    if (looked)
        file = looked.Get();
    if (file == INVALID_HANDLE_VALUE) {
        // Nothing there yet, or a link that leads nowhere.
        route.TargetFolder = route.Folder;
        route.TargetName = NamePart(name);
        route.Target = UserPath(name);
        return route;
    }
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
