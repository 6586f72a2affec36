#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QIODevice;

namespace platform {

// One state of a file on disk. Rewriting the file in place changes its size,
// its modification time or its change time (which, unlike the modification
// time, no writer can set back); replacing it by another file changes its
// identity (volume and index).
struct FileStamp
{
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
    std::int64_t Changed = 0;
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;

    // The same file, whatever happened to its contents.
    bool SameFile(const FileStamp& other) const noexcept
    {
        return Volume == other.Volume && Index == other.Index;
    }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A folder by its identity on disk, as the system reached it.
struct FolderId
{
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// Where a name led when the user chose it, at Open or when choosing a name to
// save under. A save writes only the file that the name still reaches this
// way: a folder of the path that now resolves elsewhere, a name that is now a
// link (a reparse point on Windows) where it was none, or a link that now
// leads elsewhere are changes of place, whatever the file there holds.
struct FileRoute
{
    // The folder that holds the name, as the path reached it.
    FolderId Folder;
    // The name itself was a link (or a reparse point), followed to its end.
    bool ThroughLink = false;
    // The folder that holds the file the name led to, and that file's name in
    // it: for a name that is no link, Folder and the name itself. The file
    // need not exist yet.
    FolderId TargetFolder;
    QString TargetName;
    // The full path of that file, every link followed: what the user is told
    // of, and compared too.
    QString Target;
    // The file system keeps the identities of its folders. Where it makes
    // them up at each mount (FAT-like ones through FUSE, say), a folder is
    // known by its full path and its volume alone.
    bool NumbersKept = true;
    // The kinds of file system that hold Folder and TargetFolder (a magic
    // number on Linux, 0 where unknown): another one mounted there is
    // another place, whatever numbers it keeps.
    std::uint64_t FolderSystem = 0;
    std::uint64_t TargetSystem = 0;
    // A file was there. Not part of the place: a save to a name chosen for a
    // new file refuses to replace one that came there since.
    bool Found = false;

    bool SamePlace(const FileRoute& other) const noexcept
    {
        return ThroughLink == other.ThroughLink && Target == other.Target &&
               TargetName == other.TargetName && NumbersKept == other.NumbersKept &&
               FolderSystem == other.FolderSystem && TargetSystem == other.TargetSystem &&
               Folder.Volume == other.Folder.Volume &&
               TargetFolder.Volume == other.TargetFolder.Volume &&
               (!NumbersKept || (Folder == other.Folder && TargetFolder == other.TargetFolder));
    }
};

// What a save expects to find at its target: the file as this program last
// read or wrote it, so that a version another program wrote since is not
// overwritten unasked.
struct ExpectedFile
{
    FileStamp Stamp;
    // Asked only when the target's stamp differs: true when `contents`, the
    // file now at the target read from its start, still holds the bytes the
    // stamp was taken of. Without it any other stamp is a change.
    std::function<bool(QIODevice& contents)> Unchanged;
    // Where known, the one run of bytes [first, second) outside which the new
    // contents equal the expected file, up to the shorter one's end: a write
    // in place then need not read the file to find what differs.
    std::optional<std::pair<std::int64_t, std::int64_t>> Differs;
};

// A regular file open for reading only and, where the system has share modes,
// shared with no other program. Anything else at path (a folder, a pipe, a
// device) is refused at once, never waited on: FileOpenError. So is a path
// through another user's link to what that user does not own, and a file
// reached through a link that is not named as a track: FileOpenError saying
// why.
class InputFile
{
public:
    explicit InputFile(const QString& path);

    // Read through the system-call table.
    QIODevice& Device() noexcept { return *file_; }
    // The state of the file as it was opened.
    const FileStamp& Stamp() const noexcept { return stamp_; }
    // How path reached the file that was opened.
    const FileRoute& Route() const noexcept { return route_; }

private:
    std::unique_ptr<QIODevice> file_;
    FileStamp stamp_;
    FileRoute route_;
};

// New contents for the regular file at path, or for where nothing is yet. The
// path is walked once and must reach the file its route names; a dangling
// link, anything but a regular file (a folder, a pipe, a device, a loop of
// links) and a file the process may not write are refused: FileCreateError.
// So are a link, at the name or in the path, that is neither the user's own
// nor root's and whose owner does not own what it leads to, and a file
// reached through a link that is not named as a track: FileCreateError
// saying why.
//
// Usually the new contents are written beside the target and put in its
// place in one step, keeping its mode, owner, group, access control list and
// user attributes (on Windows its attributes and security descriptor). Where
// that would lose what the file is (a link to it that must keep working,
// other hard links, an owner or group the process cannot give back, a sticky
// folder) they are written over the opened file instead: only the bytes that
// differ, with a copy of the old contents kept until the new ones are on disk
// where more than a few bytes differ. Either way a save that fails leaves the
// old contents whole and no temporary file behind, except a copy or a new file
// named after the track (LeftOversOf) where putting the old contents back
// failed or the process was ended.
class Replacement
{
public:
    // `expected`, when given, is checked again right before the target is
    // replaced or overwritten. `route`, when given, is where path led when the
    // user chose it: PlaceChangedError (nothing written) when path now leads
    // elsewhere. Without it, the route that path takes when the save starts
    // is kept. Either way it is checked at every step, and every write goes to
    // the file that route reaches, whatever happens to the path meanwhile.
    Replacement(const QString& path, const ExpectedFile* expected,
                const FileRoute* route = nullptr);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Puts contents at path once they are on disk and returns the state of
    // the file now there. StreamWriteError when they could not be written to
    // the end, FileCreateError when they could not be put in place,
    // FileChangedError (nothing written) when the target no longer matches
    // `expected`, PlaceChangedError (nothing written) when path no longer
    // takes the route.
    FileStamp Write(std::span<const std::byte> contents);

    // The route this save kept once Write returned: `route`, or the one path
    // took when it began.
    const FileRoute& Route() const noexcept { return route_; }

private:
    struct Native;
    std::unique_ptr<Native> native_;
    FileRoute route_;
};

// The file a save wrote, and the route it took there.
struct SavedFile
{
    FileStamp Stamp;
    FileRoute Route;
};

// The state of the regular file at path now; nothing when there is none.
std::optional<FileStamp> StampOf(const QString& path);

// Where path leads now, whether or not a file is there; nothing when its
// folder cannot be reached.
std::optional<FileRoute> RouteOf(const QString& path);

// What a save of path that never ended left beside it, named after it: a copy
// of its old contents (a save in place that was cut short may have torn the
// file), or the new contents, whole or not (the file itself was not touched).
struct LeftOver
{
    QString Path;
    bool OldContents = false;
};
std::vector<LeftOver> LeftOversOf(const QString& path);

} // namespace platform
