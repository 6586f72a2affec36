#include "posix/InPlace.h"

#include "InPlaceWrite.h"
#include "PlatformErrors.h"
#include "SaveSteps.h"
#include "posix/Calls.h"
#include "posix/Identity.h"
#include "posix/NamedFile.h"
#include "posix/Place.h"

#include <sys/stat.h>

namespace platform::posix {

namespace {

// The opened file, and the copy of its old contents kept while it is written.
class PosixInPlaceFile final : public InPlaceFile
{
public:
    explicit PosixInPlaceFile(const Target& target) : target_(target), fd_(target.File.Get()) {}

    std::int64_t ReadAt(std::byte* data, std::int64_t size, std::int64_t at) override
    {
        return ReadFully(fd_, data, size, at);
    }
    void KeepCopy(std::int64_t size) override
    {
        if (!posix::KeepCopy(target_.Dir.Get(), target_.Name, fd_, size, copy_))
            target_.Refuse();
    }
    // A version written while the old bytes were read is neither in what
    // would be put back nor to be overwritten unasked. From this last look to
    // the write itself, another program's write would still be merged with
    // this one: nothing short of a lock the other program honours closes that.
    void LastLook() override
    {
        CheckRoute(target_);
        struct stat read = {};
        if (Posix().fstat(fd_, &read) != 0)
            throw StreamWriteError();
        if (StampFrom(read) != StampFrom(target_.Status))
            throw FileChangedError(target_.Path);
    }
    void WriteAt(std::span<const std::byte> bytes, std::int64_t at) override
    {
        DescriptorDevice file(fd_, QIODevice::WriteOnly);
        WriteWholeAt(file, bytes, at);
    }
    bool SetSize(std::int64_t size) override
    {
        return Retrying([&] { return Posix().ftruncate(fd_, static_cast<off_t>(size)); }) == 0;
    }
    bool Flush() override { return posix::Flush(fd_); }
    bool PutBack(std::span<const std::byte> old, std::int64_t at) override
    {
        return WriteAll(fd_, old.data(), std::ssize(old), at);
    }
    bool PutCopyBack(std::int64_t size) override
    {
        return SetSize(size) && CopyContents(copy_.Fd(), fd_, size) && posix::Flush(fd_);
    }
    void LeaveCopy() override { copy_.Release(); }

private:
    const Target& target_;
    const int fd_;
    NamedFile copy_{CopySuffix};
};

} // namespace

FileStamp SaveInPlace(const Target& target, const ExpectedFile* expected,
                      std::span<const std::byte> contents)
{
    // As it was opened; looked at again right before the write.
    const int fd = target.File.Get();
    if (!AsExpected(fd, target.Status, expected))
        throw FileChangedError(target.Path);
    PosixInPlaceFile file(target);
    if (!WriteInPlace(file, contents, target.Status.st_size, expected))
        return StampFrom(target.Status);
    // Written and on disk: a state that cannot be read is left unknown but
    // for which file it is, and the next save compares the bytes instead.
    struct stat now = {};
    const PosixCalls& calls = Posix();
    if (calls.fstat(fd, &now) != 0 || (now.st_mode & 07777) != (target.Status.st_mode & 07777)) {
        if (!KeepMode(fd, target.Status))
            target.Refuse();
        if (calls.fstat(fd, &now) != 0)
            return IdentityOf(target.Status);
    }
    return StampFrom(now);
}

} // namespace platform::posix
