#include "windows/SideFile.h"

#include "PlatformErrors.h"
#include "windows/DiskFile.h"

#include <algorithm>

namespace platform {

std::wstring SidePath(const std::wstring& target, const char* suffix)
{
    const auto split = target.find_last_of(L"\\:");
    const std::size_t nameStart = split == std::wstring::npos ? 0 : split + 1;
    return target.substr(0, nameStart) + SideName(target.substr(nameStart), suffix);
}

SideFile::SideFile(const QString& path, const std::wstring& target, const char* suffix,
                   SharingRetry& retry)
    : retry_(retry)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = SidePath(target, suffix);
        file_.Reset(Windows().CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (file_) {
            name_ = std::move(name);
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    throw FileCreateError(path);
}

void RemoveSideFile(const std::wstring& name, Handle& open, SharingRetry& retry)
{
    // Through its handle while it is open, by its name otherwise, and as a
    // last resort by a handle that removes it on closing.
    FILE_DISPOSITION_INFO remove = {TRUE};
    if (open && Windows().SetFileInformationByHandle(open.Get(), FileDispositionInfo, &remove,
                                                     sizeof remove)) {
        open.Close();
        return;
    }
    open.Close();
    if (retry([&] { return Windows().DeleteFileW(name.c_str()); }) ||
        GetLastError() == ERROR_FILE_NOT_FOUND)
        return;
    Handle(Windows().CreateFileW(name.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

SideFile::~SideFile()
{
    if (name_.empty())
        file_.Close();
    else
        RemoveSideFile(name_, file_, retry_);
}

bool SideFile::Finish()
{
    return Windows().FlushFileBuffers(file_.Get()) != 0;
}

bool SideFile::Rename(const std::wstring& to)
{
    if (!RenameHeld(file_.Get(), to))
        return false;
    name_ = to;
    return true;
}

bool SideFile::Create(const std::wstring& target)
{
    // Renamed through its handle, so that it is this file that takes the
    // name wherever its folder has been moved meanwhile.
    if (!RenameHeld(file_.Get(), target))
        return false;
    name_.clear();
    return true;
}

} // namespace platform
