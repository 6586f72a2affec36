#pragma once

#include "windows/Handle.h"
#include "windows/SharingRetry.h"

#include <QString>
#include <cstddef>
#include <string>

namespace platform {

// What a save that never ended can leave beside a track, by the end of its
// name: the old contents (of a save in place, or the old file stepping
// aside for the new one), or the new contents.
inline constexpr const wchar_t* CopySuffix = L"before-save";
inline constexpr const wchar_t* NewSuffix = L"saving";
inline constexpr std::size_t RandomLength = 8;
inline constexpr std::size_t LongestName = 255;

// A name cut short, never within a character, so that `room` more fit in
// the 255 characters a name may have.
std::wstring ShortenedName(const std::wstring& name, std::size_t room);

// A name beside the target that nothing else uses and that says whose it is
// and what it holds: the target's name (shortened where it must be), a dot,
// eight random letters, a dot and the suffix.
std::wstring SideName(const std::wstring& target, const wchar_t* suffix);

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
    SideFile(const QString& path, const std::wstring& target, const wchar_t* suffix,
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
