#pragma once

#include "SideNames.h"
#include "windows/Handle.h"
#include "windows/SharingRetry.h"

#include <QString>
#include <cstddef>
#include <string>

namespace platform {

// The full system path of a side file beside the target (see SideNames.h),
// which nothing else uses yet.
std::wstring SidePath(const std::wstring& target, const char* suffix);

// Removes the file at a side name that this save made, in whichever way the
// system allows: one way failing never leaves it beside the track
// unannounced. `open`, when valid, is this save's handle on it (closed here).
void RemoveSideFile(const std::wstring& name, Handle& open, SharingRetry& retry);

// A file of this save's own beside the target, shared with nobody while it
// is open, written through to the disk, and removed again unless it was put
// in the target's place or is kept.
class SideFile
{
public:
    // FileCreateError for path when no such file can be made.
    SideFile(const QString& path, const std::wstring& target, const char* suffix,
             SharingRetry& retry);
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    HANDLE Get() const noexcept { return file_.Get(); }
    const std::wstring& Name() const noexcept { return name_; }

    // Once every byte is written, and again once it has its name: false when
    // they did not reach the disk.
    bool Finish();

    // Gives it another side name, where nothing may be yet; false when that
    // failed.
    bool Rename(const std::wstring& to);

    // Left where it is, for the user to find.
    void Keep() noexcept { name_.clear(); }

    // Puts the contents where nothing is; false when something came there in
    // the meantime or the move failed.
    bool Create(const std::wstring& target);

private:
    SharingRetry& retry_;
    Handle file_;
    std::wstring name_;
};

} // namespace platform
