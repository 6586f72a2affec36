#pragma once

#include "SharingRetry_windows.h"
#include "WindowsHandle.h"

#include <QString>
#include <string>

namespace platform {

// A name beside the target that nothing else uses and that says whose it
// is: a dot, the target's name, a dot and eight random letters, within the
// 255 characters a name may have however long the target's is.
std::wstring SideName(const std::wstring& target);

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
    SideFile(const QString& path, const std::wstring& target, SharingRetry& retry);
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    HANDLE Get() const noexcept { return file_.Get(); }
    const std::wstring& Name() const noexcept { return name_; }

    // Once every byte is written, and again once it has its name: false when
    // they did not reach the disk.
    bool Finish();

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
