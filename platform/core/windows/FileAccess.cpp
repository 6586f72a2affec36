#include "FileAccess.h"

#include "ExtendedLengthPath.h"
#include "PlatformErrors.h"
#include "SaveSteps.h"
#include "windows/Calls.h"
#include "windows/DiskFile.h"
#include "windows/Handle.h"
#include "windows/InPlace.h"
#include "windows/LinkTrust.h"
#include "windows/Route.h"
#include "windows/SharingRetry.h"
#include "windows/SideFile.h"
#include "windows/SystemPath.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The opened track, read through the table and closed with it. Shared with
// no other program, it keeps the size it was opened with.
class OpenedTrack final : public HandleDevice
{
public:
    OpenedTrack(Handle file, std::int64_t size)
        : HandleDevice(file.Get(), QIODevice::ReadOnly), file_(std::move(file)), size_(size)
    {}
    qint64 size() const override { return size_; }

private:
    Handle file_;
    std::int64_t size_;
};

} // namespace

InputFile::InputFile(const QString& path)
{
    const std::wstring name = SystemPath(path);
    SharingRetry retry;
    Handle file = retry([&] {
        return Handle(Windows().CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                            nullptr));
    });
    const auto stamp = file ? DiskFileStamp(file.Get()) : std::nullopt;
    const auto route = file ? RouteAt(name, file.Get()) : std::nullopt;
    if (!stamp || !route)
        throw FileOpenError(path);
    // Nothing is read before the way there is known to be the user's.
    CheckWay(path, name, route->Target, Opening::Open);
    file_ = std::make_unique<OpenedTrack>(std::move(file), stamp->Size);
    stamp_ = *stamp;
    route_ = *route;
}

namespace {

// The existing file at name, opened for writing and shared with nobody: a
// file that another program keeps open, a read-only file and a folder are all
// refused here, and while it is held nobody else writes, renames or removes
// it. No handle when there is no file yet.
Handle HeldTarget(const QString& path, const std::wstring& name, SharingRetry& retry)
{
    Handle existing = retry([&] {
        return Handle(Windows().CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    });
    if (!existing && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw FileCreateError(path);
    if (existing && (!DiskFileStamp(existing.Get()) || ReadOnly(existing.Get()).value_or(true)))
        throw FileCreateError(path);
    return existing;
}

SaveWay WayFor(const QString& path, const Handle& existing)
{
    if (!existing)
        return SaveWay::Create;
    const auto links = LinkCount(existing.Get());
    if (!links)
        throw FileCreateError(path);
    // Replacing a file of several names would leave the others with the old
    // contents.
    return *links > 1 ? SaveWay::InPlace : SaveWay::Replace;
}

// The folder that holds the target, held so that nobody renames or removes
// it while the save runs; nothing when it cannot be held.
Handle PinnedFolder(const std::wstring& target)
{
    return Handle(Windows().CreateFileW(FolderOf(target).c_str(),
                                        FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace

struct Replacement::Native
{
    Native(const QString& givenPath, const ExpectedFile* expectedFile)
        : path(givenPath), name(SystemPath(givenPath)), expected(expectedFile)
    {}

    [[noreturn]] void Refuse() const { throw FileCreateError(path); }
    void Begin(const FileRoute* agreed);
    FileRoute Place(const FileRoute* agreed) const;
    std::wstring TargetOf() const;
    void CheckPlace() const;
    void Check();
    void WriteNew(std::span<const std::byte> contents);
    void Create();
    void Install();
    FileStamp WriteInPlace(std::span<const std::byte> contents);

    const QString path;
    const std::wstring name;
    const ExpectedFile* const expected;
    // One allowance for the whole save.
    SharingRetry retry;
    // The old file, held unshared until the new contents take its place, so
    // that nobody changes it between the check and the replacement.
    Handle existing;
    SaveWay way = SaveWay::Create;
    // Where the name leads, as the user chose it or as found now.
    FileRoute route;
    // The file itself, wherever links on the way lead, so that a link stays a
    // link and its file is replaced.
    std::wstring target;
    Handle folder;
    std::optional<SideFile> fresh;
};

// Before anything is written: the file there held, the way to it judged,
// its place compared with the one agreed, and its folder held.
void Replacement::Native::Begin(const FileRoute* agreed)
{
    existing = HeldTarget(path, name, retry);
    way = WayFor(path, existing);
    route = Place(agreed);
    target = TargetOf();
    folder = PinnedFolder(target);
    if (!folder)
        Refuse();
}

FileRoute Replacement::Native::Place(const FileRoute* agreed) const
{
    auto now = RouteAt(name, existing ? existing.Get() : INVALID_HANDLE_VALUE);
    if (!now)
        Refuse();
    CheckWay(path, name, now->Target, Opening::Save);
    if (agreed != nullptr && !agreed->SamePlace(*now))
        throw PlaceChangedError(path, std::move(*now));
    // A link that leads nowhere is never followed to make a file.
    if (!existing && now->ThroughLink)
        Refuse();
    // A file made at a name chosen for a new one is nobody's to replace
    // unasked.
    if (agreed != nullptr && !agreed->Found && existing)
        Refuse();
    return std::move(*now);
}

std::wstring Replacement::Native::TargetOf() const
{
    // A new file goes where the route found its folder.
    if (!existing)
        return ExtendedLengthPath(route.Target).toStdWString();
    auto final = FinalPath(existing.Get(), name);
    if (!final)
        Refuse();
    return std::move(*final);
}

// The name still leads where it led when the save began: a link put at it or
// a folder of the path swapped meanwhile is never followed.
void Replacement::Native::CheckPlace() const
{
    // Looked up afresh: a held handle still names the file where it was
    // opened, wherever it has been moved since.
    const auto now = RouteAt(name);
    if (!now)
        Refuse();
    if (!route.SamePlace(*now))
        throw PlaceChangedError(path, *now);
    // The same place, but another file there than the one held.
    if (existing) {
        const auto held = DiskFileStamp(existing.Get());
        const auto there = StampAt(name);
        if (!held || !there)
            Refuse();
        if (!there->SameFile(*held))
            throw FileChangedError(path);
    }
}

// The target must still be what the caller expects there.
void Replacement::Native::Check()
{
    if (expected == nullptr || !existing)
        return;
    const auto now = DiskFileStamp(existing.Get());
    if (!now)
        Refuse();
    if (*now == expected->Stamp)
        return;
    // Another file than the one expected, though it holds the same bytes, is
    // never written in place: its other names would change with it.
    if (way == SaveWay::InPlace && !now->SameFile(expected->Stamp))
        throw FileChangedError(path);
    HandleDevice contents(existing.Get(), QIODevice::ReadOnly);
    if (expected->Unchanged && expected->Unchanged(contents))
        return;
    throw FileChangedError(path);
}

void Replacement::Native::WriteNew(std::span<const std::byte> contents)
{
    fresh.emplace(path, target, NewSuffix, retry);
    // Made where the target is, not in a folder put in its path meanwhile.
    const auto made = FinalPath(fresh->Get(), fresh->Name());
    if (!made || FolderOf(*made) != FolderOf(target))
        Refuse();
    // What the old file is besides its bytes, given before any byte so that
    // a hidden or private track is never seen otherwise; without it, no
    // replacement.
    if (existing && !CopyIdentity(existing.Get(), fresh->Get()))
        Refuse();
    HandleDevice file(fresh->Get(), QIODevice::WriteOnly);
    WriteWhole(file, contents);
    if (!fresh->Finish())
        throw StreamWriteError();
}

FileStamp Replacement::Native::WriteInPlace(std::span<const std::byte> contents)
{
    const HANDLE file = existing.Get();
    const auto stamp = DiskFileStamp(file);
    if (!stamp)
        throw StreamWriteError();
    HeldFile held(path, target, retry, file, [this] { CheckPlace(); });
    if (!platform::WriteInPlace(held, contents, stamp->Size, expected))
        return *stamp;
    // The new contents are on disk: a state that matches nothing only makes
    // the next save compare bytes.
    return DiskFileStamp(file).value_or(FileStamp{});
}

// The new file takes the old one's place. The old one, still held, steps
// aside under a name of its own, so that no program can change it meanwhile
// and no link put at its name is ever followed; the new one is then moved to
// the name, which must be free.
void Replacement::Native::Install()
{
    CheckPlace();
    const std::wstring aside = SidePath(target, CopySuffix);
    if (!RenameHeld(existing.Get(), aside))
        Refuse();
    if (fresh->Create(target)) {
        RemoveSideFile(aside, existing, retry);
        return;
    }
    const auto taken = [] {
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    };
    const bool changed = taken();
    // Back under its name. Where another program has put its own version
    // there meanwhile, the old one goes as it would have a moment earlier;
    // otherwise it is left where it is, for the user to find.
    if (RenameHeld(existing.Get(), target))
        existing.Close();
    else if (taken() && StampAt(target))
        RemoveSideFile(aside, existing, retry);
    if (changed)
        throw FileChangedError(path);
    Refuse();
}

// The new file takes the free name. Taken in the meantime, it is another
// program's: a file opened and since removed and made anew has changed, a
// name chosen for a new file is refused.
void Replacement::Native::Create()
{
    CheckPlace();
    if (fresh->Create(target))
        return;
    const DWORD error = GetLastError();
    if (expected != nullptr && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        throw FileChangedError(path);
    Refuse();
}

Replacement::Replacement(const QString& path, const ExpectedFile* expected, const FileRoute* route)
    : native_(std::make_unique<Native>(path, expected))
{
    native_->Begin(route);
    route_ = native_->route;
}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents)
{
    Native& native = *native_;
    native.Check();
    if (native.way == SaveWay::InPlace)
        return native.WriteInPlace(contents);
    native.WriteNew(contents);
    if (native.way == SaveWay::Create)
        native.Create();
    else
        native.Install();
    if (!native.fresh->Finish())
        throw StreamWriteError();
    route_.Found = true;
    // The new contents and their name are on disk: a state that matches
    // nothing only makes the next save compare bytes.
    return DiskFileStamp(native.fresh->Get()).value_or(FileStamp{});
}

std::optional<FileStamp> StampOf(const QString& path)
{
    return StampAt(SystemPath(path));
}

std::optional<FileRoute> RouteOf(const QString& path)
{
    return RouteAt(SystemPath(path));
}

} // namespace platform
