#include "FileAccess.h"
#include "SideNames.h"
#include "windows/LinkTrust.h"
#include "windows/Route.h"
#include "windows/SideFile.h"
#include "windows/SystemPath.h"

#include <QDir>
#include <algorithm>

namespace platform {

std::vector<LeftOver> LeftOversOf(const QString& path)
{
    std::vector<LeftOver> found;
    const auto route = RouteOf(path);
    if (!route)
        return found;
    // Beside the file itself, wherever the name leads.
    const std::wstring target = SystemPath(route->Target);
    const std::wstring folder = FolderOf(target);
    const std::wstring name = target.substr(folder.size());
    WIN32_FIND_DATAW entry = {};
    const HANDLE search = Windows().FindFirstFileW((folder + L'*').c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::wstring entryName = entry.cFileName;
        const auto old = LeftOverKind(entryName, name);
        // What another user, a folder or a link put under such a name is no
        // save's of this user's.
        if (!old ||
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0 ||
            !UsersOwnFile(folder + entryName))
            continue;
        found.push_back({UserPath(folder + entryName), *old});
    } while (Windows().FindNextFileW(search, &entry));
    Windows().FindClose(search);
    std::sort(found.begin(), found.end(),
              [](const LeftOver& a, const LeftOver& b) { return a.Path < b.Path; });
    return found;
}

} // namespace platform
