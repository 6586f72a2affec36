#pragma once

#include "InPlaceWrite.h"
#include "windows/Handle.h"
#include "windows/SharingRetry.h"
#include "windows/SideFile.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The held track as a write in place sees it, and the copy of its old
// contents kept beside it while it is written.
class HeldFile final : public InPlaceFile
{
public:
    // `lastLook` throws when the name no longer leads to the held file.
    HeldFile(const QString& path, const std::wstring& target, SharingRetry& retry, HANDLE file,
             std::function<void()> lastLook);

    std::int64_t ReadAt(std::byte* data, std::int64_t size, std::int64_t at) override;
    void KeepCopy(std::int64_t size) override;
    void LastLook() override { lastLook_(); }
    void WriteAt(std::span<const std::byte> bytes, std::int64_t at) override;
    bool SetSize(std::int64_t size) override;
    bool Flush() override;
    bool PutBack(std::span<const std::byte> old, std::int64_t at) override;
    bool PutCopyBack(std::int64_t size) override;
    void LeaveCopy() override;

private:
    const QString& path_;
    const std::wstring& target_;
    SharingRetry& retry_;
    const HANDLE file_;
    const std::function<void()> lastLook_;
    std::optional<SideFile> copy_;
};

} // namespace platform
