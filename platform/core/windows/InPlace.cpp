/*
 * Carries out the steps of a write in place on a handle that the caller opened and that is not
 * closed here. KeepCopy must succeed before PutCopyBack, which uses copy_ without asking whether
 * it is there. The path, target and retry are held by reference and must outlive the object.
 */
#include "windows/InPlace.h"

#include "PlatformErrors.h"
#include "SaveSteps.h"
#include "windows/Calls.h"
#include "windows/DiskFile.h"
#include "windows/Handle.h"

#include <utility>

namespace platform {

HeldFile::HeldFile(const QString& path, const std::wstring& target, SharingRetry& retry,
                   HANDLE file, std::function<void()> lastLook)
    : path_(path), target_(target), retry_(retry), file_(file), lastLook_(std::move(lastLook))
{}

std::int64_t HeldFile::ReadAt(std::byte* data, std::int64_t size, std::int64_t at)
{
    return platform::ReadAt(file_, data, size, at);
}

void HeldFile::KeepCopy(std::int64_t size)
{
    // Named as a copy of the old contents only once it holds them all on
    // disk: until then it is what a save was writing.
    copy_.emplace(path_, target_, NewSuffix, retry_);
    if (!CopyContents(file_, copy_->Get(), size) || !Windows().FlushFileBuffers(copy_->Get()) ||
        !copy_->Rename(SidePath(target_, CopySuffix)))
        throw FileCreateError(path_);
}

void HeldFile::WriteAt(std::span<const std::byte> bytes, std::int64_t at)
{
    HandleDevice opened(file_, QIODevice::WriteOnly);
    WriteWholeAt(opened, bytes, at);
}

bool HeldFile::SetSize(std::int64_t size)
{
    return platform::SetSize(file_, size);
}

bool HeldFile::Flush()
{
    return Windows().FlushFileBuffers(file_) != 0;
}

bool HeldFile::PutBack(std::span<const std::byte> old, std::int64_t at)
{
    // Only bytes are put back here; a length changed by the write needs SetSize as well.
    return platform::WriteAt(file_, old.data(), std::ssize(old), at) && Flush();
}

bool HeldFile::PutCopyBack(std::int64_t size)
{
    // The old length first, then the old bytes, and the flush last, so that true covers both.
    return SetSize(size) && CopyContents(copy_->Get(), file_, size) && Flush();
}

void HeldFile::LeaveCopy()
{
    if (copy_)
        copy_->Keep();
}

} // namespace platform
