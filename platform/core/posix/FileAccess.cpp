// The save, step by step: where the path leads (PosixPlace), what the file is
// besides its bytes (PosixIdentity), the files made beside it
// (PosixNamedFile), and every read, write and sync (PosixIo), all through the
// system-call table (PosixCalls).
#include "FileAccess.h"

#include "PlatformErrors.h"
#include "SaveSteps.h"
#include "posix/Calls.h"
#include "posix/Identity.h"
#include "posix/Io.h"
#include "posix/NamedFile.h"
#include "posix/Place.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

using namespace posix;

namespace {

// Up to this many differing bytes go to disk in one write call without a copy
// of the old ones: ending the process never leaves such a write half done,
// and a failure is undone from memory. A power cut during it may tear it, as
// it may any write in place. More are written only while a copy is kept.
constexpr std::int64_t SmallWrite = 512;

// Over the file-size limit the kernel would kill the process instead of
// failing the write; ignored, the write fails and the error is reported.
class FileSizeSignalIgnored
{
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore_ = Posix().sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored()
    {
        if (restore_)
            Posix().sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ = {};
    bool restore_ = false;
};

// Compares a file with what the caller expects there; true when it may be
// overwritten.
bool AsExpected(int fd, const struct stat& status, const ExpectedFile* expected)
{
    if (!expected || StampFrom(status) == expected->Stamp)
        return true;
    if (!expected->Unchanged)
        return false;
    DescriptorDevice device(fd, QIODevice::ReadOnly);
    return expected->Unchanged(device);
}

// Which file it is, its state unknown: no stamp taken equals it.
FileStamp IdentityOf(const struct stat& status)
{
    FileStamp stamp;
    stamp.Volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.Index = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

enum class SaveWay
{
    Create,  // nothing is there: a new file is put at the name
    Replace, // a new file takes the place of the old one
    InPlace, // the opened file itself is overwritten
};

} // namespace

InputFile::InputFile(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const auto place = Locate(native);
    if (const QString why = place ? RefusalOf(*place) : QString(); !why.isEmpty())
        throw FileOpenError(path, why);
    struct stat status = {};
    Descriptor fd = place ? OpenAt(*place, O_RDONLY, status) : Descriptor();
    if (!fd)
        throw FileOpenError(path);
    file_ = std::make_unique<DescriptorDevice>(std::move(fd), QIODevice::ReadOnly);
    stamp_ = StampFrom(status);
    route_ = place->Route;
}

struct Replacement::Native
{
    QString Path;
    std::string NativePath;
    const ExpectedFile* Expected = nullptr;
    // The route this save keeps, and the folder and name it leads to.
    FileRoute Route;
    Descriptor Dir;
    std::string Name;
    Descriptor Target;
    struct stat Status = {};
    SaveWay Way = SaveWay::Create;
    // The file at the name is another than the one expected there: never
    // written over, whatever else its names lead to.
    bool OtherFile = false;
    // The new file, unnamed or named, for Create and Replace.
    Descriptor Unnamed;
    NamedFile Named{NewSuffix};
    // Over the whole write.
    const FileSizeSignalIgnored KeepRunning;

    [[noreturn]] void Refuse() const { throw FileCreateError(Path); }

    void Open(const FileRoute* route);
    void CheckRoute() const;
    void Prepare();
    bool NewFile(mode_t mode);
    int NewFd() const noexcept { return Unnamed ? Unnamed.Get() : Named.Fd(); }
    void WriteNew(std::span<const std::byte> contents);
    bool Install();
    bool SwapIn(const struct stat& checked);
    void PutWhereNothingIs();
    FileStamp WriteInPlace(std::span<const std::byte> contents);
    void Check(const struct stat& now) const;
};

void Replacement::Native::Open(const FileRoute* route)
{
    NativePath = QFile::encodeName(Path).toStdString();
    const std::string name = NameOf(NativePath);
    if (name.empty() || name == "." || name == "..")
        Refuse();
    auto place = Locate(NativePath);
    if (const QString why = place ? RefusalOf(*place) : QString(); !why.isEmpty())
        throw FileCreateError(Path, why);
    // A link that leads nowhere is no place to create a file, and none to
    // ask about.
    if (!place || place->Dangling)
        Refuse();
    if (route && !place->Route.SamePlace(*route))
        throw PlaceChangedError(Path, place->Route);
    Route = place->Route;
    if (!place->Route.Found) {
        if (Route.ThroughLink)
            Refuse();
        Dir = std::move(place->Folder);
        Name = place->Name;
        Way = SaveWay::Create;
        return;
    }
    // A file made at a name chosen for a new one is nobody's to replace unasked.
    if (route && !route->Found)
        Refuse();
    Route.Found = true;
    // A file the process may not write is refused here by the kernel and
    // never replaced.
    Target = OpenAt(*place, O_RDWR, Status);
    if (!Target)
        Refuse();
    Dir = std::move(place->Folder);
    Name = place->Name;
    const struct stat& folder = place->FolderStatus;
    // A link, another name of the same file, or a sticky folder that lets
    // only the owner rename: replacing would lose what the file is.
    const uid_t self = Posix().geteuid();
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && self != 0 && Status.st_uid != self &&
                        folder.st_uid != self;
    Way = Route.ThroughLink || Status.st_nlink > 1 || sticky ? SaveWay::InPlace : SaveWay::Replace;
    // Another file put at the name since (a hard link to another file with the
    // same bytes, say) is replaced: written over, its other names would
    // change too. Where files are numbered anew at each mount, the number
    // tells nothing, and no file there has two names.
    OtherFile = Expected && Route.NumbersKept && !StampFrom(Status).SameFile(Expected->Stamp);
    if (OtherFile)
        Way = SaveWay::Replace;
    if (Way == SaveWay::InPlace && WritingClearsSetIdBits(Status))
        Refuse();
}

// The path must still lead where it led when the save started.
void Replacement::Native::CheckRoute() const
{
    const auto now = Locate(NativePath);
    if (const QString why = now ? RefusalOf(*now) : QString(); !why.isEmpty())
        throw FileCreateError(Path, why);
    if (!now || now->Dangling)
        Refuse();
    if (!now->Route.SamePlace(Route))
        throw PlaceChangedError(Path, now->Route);
}

bool Replacement::Native::NewFile(mode_t mode)
{
    Unnamed.Reset(OpenUnnamed(Dir.Get(), mode));
    return Unnamed || (UnnamedUnsupported() && Named.Create(Dir.Get(), Name, mode));
}

// Makes the new file; where it cannot be given the old one's owner, group,
// mode and attributes, the old file is overwritten instead.
void Replacement::Native::Prepare()
{
    if (Way == SaveWay::Create) {
        if (!NewFile(0666))
            Refuse();
        return;
    }
    if (Way != SaveWay::Replace)
        return;
    if (!NewFile(0600) || !CopyIdentity(Target.Get(), NewFd(), Status)) {
        Unnamed.Reset();
        Named.Remove();
        if (OtherFile || WritingClearsSetIdBits(Status))
            Refuse();
        Way = SaveWay::InPlace;
        return;
    }
    // A half-written file that others can see is for its owner alone until
    // it is whole; the mode it was given is put back then.
    if (Named.Named() && Posix().fchmod(Named.Fd(), 0600) != 0)
        Refuse();
}

void Replacement::Native::WriteNew(std::span<const std::byte> contents)
{
    DescriptorDevice file(NewFd(), QIODevice::WriteOnly);
    WriteWhole(file, contents);
    if (Way == SaveWay::Replace && !KeepMode(NewFd(), Status))
        Refuse();
    if (!Flush(NewFd()))
        throw StreamWriteError();
}

// What is at the name now must still be what the caller expects there.
void Replacement::Native::Check(const struct stat& now) const
{
    if (!AsExpected(Target.Get(), now, Expected))
        throw FileChangedError(Path);
}

// Names the new file as the target where nothing was at the last look; a
// file that came there since is another program's version, asked about.
void Replacement::Native::PutWhereNothingIs()
{
    if (!RenameNoReplace(Dir.Get(), Named.Name(), Name.c_str())) {
        if (errno == EEXIST)
            throw FileChangedError(Path);
        Refuse();
    }
    Named.Release();
}

// Swaps the new file and the one at the name, then looks at what came out:
// a version written after the last look (`checked`) is swapped back and
// reported. False where the file system cannot swap, or nothing is there.
bool Replacement::Native::SwapIn(const struct stat& checked)
{
    const PosixCalls& calls = Posix();
    const auto swap = [&] {
        return Retrying([&] {
            return calls.renameat2(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str(), Exchange);
        });
    };
    if (swap() != 0) {
        if (errno == ENOENT) {
            PutWhereNothingIs();
            return true;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
            return false;
        Refuse();
    }
    // The rename itself changed the change time of what came out.
    struct stat out = {};
    const Descriptor old(Retrying([&] {
        return calls.openat(Dir.Get(), Named.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0);
    }));
    const bool asChecked = old && calls.fstat(old.Get(), &out) == 0 && S_ISREG(out.st_mode) &&
                           ((SameInode(out, checked) && out.st_size == checked.st_size &&
                             StampFrom(out).Modified == StampFrom(checked).Modified) ||
                            AsExpected(old.Get(), out, Expected));
    if (!asChecked) {
        // Put back, by a swap or else by a rename over this save's own file,
        // which is still in memory. Where neither takes, the other version
        // stays beside the track, named for what it is: what the track held
        // before this save.
        if (swap() == 0)
            throw FileChangedError(Path);
        if (Retrying([&] {
                return calls.renameat(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str());
            }) != 0)
            Named.Rename(CopySuffix);
        Named.Release();
        throw FileChangedError(Path);
    }
    // The old file that cannot be removed stays as what it is, not as the
    // new contents that its name would tell of.
    if (!Named.Remove() && Named.Rename(CopySuffix))
        Named.Release();
    return true;
}

bool Replacement::Native::Install()
{
    const PosixCalls& calls = Posix();
    const int fd = NewFd();
    if (Unnamed && !Named.LinkFrom(Dir.Get(), Name, fd)) {
        if (errno == EEXIST)
            return false;
        // No way to name it: a named copy instead.
        struct stat written = {};
        if (calls.fstat(fd, &written) != 0 || !Named.Create(Dir.Get(), Name, 0600) ||
            !CopyContents(fd, Named.Fd(), written.st_size) ||
            (Way == SaveWay::Replace && !CopyIdentity(Target.Get(), Named.Fd(), Status)) ||
            (Way == SaveWay::Create && calls.fchmod(Named.Fd(), written.st_mode & 07777) != 0) ||
            !Flush(Named.Fd()))
            return false;
        // The copy is the file put in place.
        Unnamed.Reset();
    }
    CheckRoute();
    if (Way == SaveWay::Create) {
        if (!RenameNoReplace(Dir.Get(), Named.Name(), Name.c_str()))
            return false;
        Named.Release();
        if (!SyncFolder(Dir.Get()))
            throw StreamWriteError();
        return true;
    }
    struct stat now = {};
    if (calls.fstatat(Dir.Get(), Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone at this last look: nothing is expected there now, and a file
        // that comes there since is another program's, never replaced.
        if (errno != ENOENT)
            return false;
        PutWhereNothingIs();
    } else {
        // Something else put there meanwhile: only a regular file is replaced.
        if (!S_ISREG(now.st_mode))
            return false;
        if (!SameInode(now, Status)) {
            const Descriptor other(Retrying([&] {
                return calls.openat(Dir.Get(), Name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            }));
            if (!other || calls.fstat(other.Get(), &now) != 0)
                return false;
            if (!AsExpected(other.Get(), now, Expected))
                throw FileChangedError(Path);
        } else if (calls.fstat(Target.Get(), &now) == 0) {
            Check(now);
        }
    }
    if (Named.Named() && !SwapIn(now)) {
        // Without a swap, what is replaced is what one more look finds right
        // before the rename: the file checked, or nothing.
        struct stat last = {};
        if (calls.fstatat(Dir.Get(), Name.c_str(), &last, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
            PutWhereNothingIs();
        } else if (!SameInode(last, now) || last.st_size != now.st_size ||
                   StampFrom(last).Modified != StampFrom(now).Modified) {
            throw FileChangedError(Path);
        } else {
            if (Retrying([&] {
                    return calls.renameat(Dir.Get(), Named.Name(), Dir.Get(), Name.c_str());
                }) != 0)
                return false;
            Named.Release();
        }
    }
    if (!SyncFolder(Dir.Get()))
        throw StreamWriteError();
    return true;
}

FileStamp Replacement::Native::WriteInPlace(std::span<const std::byte> contents)
{
    const PosixCalls& calls = Posix();
    const int fd = Target.Get();
    // As it was opened; looked at again right before the write.
    struct stat now = Status;
    Check(now);
    // The first and the last byte that differ: usually the colour block.
    const std::int64_t newSize = std::ssize(contents);
    const std::int64_t oldSize = now.st_size;
    const ByteRun run = DifferingRun(contents, oldSize, Expected,
                                     [&](std::byte* data, std::int64_t size, std::int64_t at) {
                                         return ReadFully(fd, data, size, at);
                                     });
    const std::int64_t first = run.First;
    const std::int64_t end = run.End;
    if (first >= end && newSize == oldSize)
        return StampFrom(now);

    // The old bytes of what is rewritten, to put back if the write fails: in
    // memory for a few, in a copy beside the file for more.
    std::vector<std::byte> oldBytes;
    NamedFile copy(CopySuffix);
    const bool small = newSize == oldSize && end - first <= SmallWrite;
    if (small) {
        oldBytes.resize(static_cast<std::size_t>(end - first));
        if (ReadFully(fd, oldBytes.data(), end - first, first) != end - first)
            throw StreamWriteError();
    } else if (!KeepCopy(Dir.Get(), Name, fd, oldSize, copy)) {
        Refuse();
    }
    // A version written while the old bytes were read is neither in what
    // would be put back nor to be overwritten unasked. From this last look to
    // the write itself, another program's write would still be merged with
    // this one: nothing short of a lock the other program honours closes that.
    CheckRoute();
    struct stat read = {};
    if (calls.fstat(fd, &read) != 0)
        throw StreamWriteError();
    if (StampFrom(read) != StampFrom(now))
        throw FileChangedError(Path);
    const auto restore = [&] {
        const bool restored = small ? WriteAll(fd, oldBytes.data(), std::ssize(oldBytes), first)
                                    : (Retrying([&] {
                                           return calls.ftruncate(fd, static_cast<off_t>(oldSize));
                                       }) == 0 &&
                                       CopyContents(copy.Fd(), fd, oldSize) && Flush(fd));
        // Without the old contents back in the file, their copy stays.
        if (!restored)
            copy.Release();
    };
    try {
        DescriptorDevice file(fd, QIODevice::WriteOnly);
        if (!file.seek(first))
            throw StreamWriteError();
        for (std::int64_t at = first; at < end;) {
            const qint64 n =
                file.write(reinterpret_cast<const char*>(contents.data()) + at, end - at);
            if (n <= 0)
                throw StreamWriteError();
            at += n;
        }
        if ((newSize < oldSize &&
             Retrying([&] { return calls.ftruncate(fd, static_cast<off_t>(newSize)); }) != 0) ||
            !Flush(fd))
            throw StreamWriteError();
    } catch (...) {
        restore();
        throw;
    }
    // Written and on disk: a state that cannot be read is left unknown but
    // for which file it is, and the next save compares the bytes instead.
    if (calls.fstat(fd, &now) != 0 || (now.st_mode & 07777) != (Status.st_mode & 07777)) {
        if (!KeepMode(fd, Status))
            Refuse();
        if (calls.fstat(fd, &now) != 0)
            return IdentityOf(Status);
    }
    return StampFrom(now);
}

Replacement::Replacement(const QString& path, const ExpectedFile* expected, const FileRoute* route)
    : native_(std::make_unique<Native>())
{
    native_->Path = path;
    native_->Expected = expected;
    native_->Open(route);
    route_ = native_->Route;
    native_->Prepare();
}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents)
{
    Native& native = *native_;
    if (native.Way == SaveWay::InPlace)
        return native.WriteInPlace(contents);
    native.WriteNew(contents);
    struct stat written = {};
    if (Posix().fstat(native.NewFd(), &written) != 0)
        throw StreamWriteError();
    if (!native.Install())
        throw FileCreateError(native.Path);
    route_.Found = true;
    // Naming the file changed its change time: the state kept is the one
    // after, or the next save would take its own file for another version.
    if (Posix().fstat(native.NewFd(), &written) != 0)
        return IdentityOf(written);
    return StampFrom(written);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat status = {};
    if (Posix().fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, 0) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return StampFrom(status);
}

std::vector<LeftOver> LeftOversOf(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const auto place = Locate(native);
    std::vector<LeftOver> found;
    if (!place || place->Dangling)
        return found;
    const PosixCalls& calls = Posix();
    Descriptor listed(Retrying([&] {
        return calls.openat(place->Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    // The listing takes the descriptor over only once it is made.
    const auto closed = [&calls](DIR* folder) { calls.closedir(folder); };
    const std::unique_ptr<DIR, decltype(closed)> folder(
        listed ? calls.fdopendir(listed.Get()) : nullptr, closed);
    if (!folder)
        return found;
    static_cast<void>(listed.Release());
    const std::string shownFolder =
        DirectoryOf(QFile::encodeName(place->Route.Target).toStdString());
    // Only what a save of this user's can have left: a regular file of theirs.
    // Anything else of the name (another user's file, a pipe, a folder, a
    // link) is nothing to tell them of.
    const int listedFd = dirfd(folder.get());
    const uid_t self = calls.geteuid();
    const auto ours = [&](const std::string& name) {
        struct stat status = {};
        return calls.fstatat(listedFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode) && status.st_uid == self;
    };
    while (const dirent* entry = calls.readdir(folder.get())) {
        const std::string entryName = entry->d_name;
        for (const char* suffix : {CopySuffix, NewSuffix}) {
            const std::size_t tail = 1 + RandomLength + 1 + std::strlen(suffix);
            if (entryName.size() <= tail || !entryName.ends_with(suffix) ||
                entryName[entryName.size() - tail] != '.' ||
                Shortened(place->Name, tail) != entryName.substr(0, entryName.size() - tail) ||
                !ours(entryName))
                continue;
            found.push_back(
                {QFile::decodeName(Joined(shownFolder, entryName).c_str()), suffix == CopySuffix});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const LeftOver& a, const LeftOver& b) { return a.Path < b.Path; });
    return found;
}

std::optional<FileRoute> RouteOf(const QString& path)
{
    auto place = Locate(QFile::encodeName(path).toStdString());
    // A link that is not followed leads nowhere to ask about: the save
    // refuses and says why.
    if (!place || !place->Refused.empty())
        return std::nullopt;
    return std::move(place->Route);
}

} // namespace platform
