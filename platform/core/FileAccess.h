#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace platform {

// One state of a file on disk. Rewriting the file in place changes its size or
// its modification time; replacing it by another file changes its identity
// (volume and index).
struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A regular file open for reading only and, where the system has share modes,
// shared with no other program. Anything else at path (a folder, a pipe, a
// device) is refused at once, never waited on: FileOpenError.
class InputFile
{
public:
    explicit InputFile(const QString& path);

    QIODevice& Device() noexcept { return file_; }
    // The state of the file as it was opened.
    const FileStamp& Stamp() const noexcept { return stamp_; }

private:
    QFile file_;
    FileStamp stamp_;
};

// New contents for the regular file at path, or for where nothing is yet,
// written beside it and put in its place in one step by Commit: until then
// the old file stays whole, and a replacement that is dropped uncommitted or
// fails leaves no temporary file. The new file keeps the old one's mode,
// owner, group, extended attributes and access control list as far as the
// process may set them (on Windows its attributes and security descriptor). A
// link is followed to the file it names; anything else at path (a folder, a
// pipe, a device, a loop of links) is left alone: FileCreateError. Where the
// system has share modes the target is held unshared until Commit, so a file
// that another program holds open is refused too.
class Replacement
{
public:
    explicit Replacement(const QString& path);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The new contents, open for writing.
    QIODevice& Device() noexcept;

    // Puts the new contents in place once they are on disk and returns the
    // state of the file now at path. StreamWriteError when they could not be
    // written to the end, FileCreateError when they could not be put in place.
    FileStamp Commit();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// The state of the regular file at path now; nothing when there is none.
std::optional<FileStamp> StampOf(const QString& path);

} // namespace platform
