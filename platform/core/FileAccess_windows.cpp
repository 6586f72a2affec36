#include "ExtendedLengthPath.h"
#include "FileAccess.h"
#include "PlatformErrors.h"
#include "SaveSteps.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

namespace {

// Fewer differing bytes than this go to disk in one write, which no failure
// leaves half done (it stays within the smallest sector); more are written
// only while a copy of the old contents is kept.
constexpr std::int64_t SmallWrite = 512;

class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;

    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) noexcept
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = handle;
    }
    void Close() noexcept { Reset(); }

private:
    HANDLE handle_;
};

// The name the system is given for path: made full as the system itself does
// it, then in the extended-length form, so that a track deeper than 260
// characters opens and saves whether or not long paths are switched on.
std::wstring SystemPath(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return native;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    return ExtendedLengthPath(QString::fromStdWString(full)).toStdWString();
}

// A virus scanner or an indexer opens a file that was just written, shared
// with nobody, for a moment. What fails only because some program holds the
// file that way is tried again, for about a second in all over one open or
// save; a program that keeps the file open is still reported after that.
class SharingRetry
{
public:
    // `renaming`: a file renamed over one that some program holds is refused
    // as access denied (ReplaceFileW renames too).
    template <typename Attempt> auto operator()(Attempt&& attempt, bool renaming = false)
    {
        for (;;) {
            auto result = attempt();
            if (result)
                return result;
            const DWORD error = GetLastError();
            if (!(Held(error) || (renaming && error == ERROR_ACCESS_DENIED)) || !Wait())
                return result;
        }
    }

private:
    static bool Held(DWORD error) noexcept
    {
        // ReplaceFileW reports a held target as one it could not remove.
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
               error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    }

    bool Wait()
    {
        if (left_ <= std::chrono::milliseconds::zero())
            return false;
        const auto start = std::chrono::steady_clock::now();
        Sleep(RetryInterval);
        left_ -= std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return true;
    }

    static constexpr DWORD RetryInterval = 20;
    std::chrono::milliseconds left_{1000};
};

// A file on a disk: not a pipe, a console or another device, and no folder.
std::optional<FileStamp> DiskFileStamp(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    const auto wide = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    FileStamp stamp;
    stamp.Size = static_cast<std::int64_t>(wide(info.nFileSizeHigh, info.nFileSizeLow));
    stamp.Modified = static_cast<std::int64_t>(
        wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = wide(info.nFileIndexHigh, info.nFileIndexLow);
    // A rewrite with its modification time put back still moves this one.
    FILE_BASIC_INFO basic = {};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        stamp.Changed = basic.ChangeTime.QuadPart;
    return stamp;
}

// The file a link at path leads to, so that the link stays and its file is
// replaced; path itself when it is no link.
std::wstring LinkedFile(const std::wstring& path, HANDLE opened)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(opened, target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return path;
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length);
    }
}

// A name beside the target that nothing else uses, within the 255 characters
// a name may have however long the target's is.
std::wstring TemporaryName(const std::wstring& target)
{
    static constexpr wchar_t Letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::size_t Added = 10;
    static constexpr std::size_t LongestName = 255;
    const auto split = target.find_last_of(L"\\:");
    const std::size_t nameStart = split == std::wstring::npos ? 0 : split + 1;
    std::size_t kept = std::min(target.size() - nameStart, LongestName - Added);
    // Never half a character.
    if (kept > 0 && IS_HIGH_SURROGATE(target[nameStart + kept - 1]))
        --kept;
    std::wstring name = target.substr(0, nameStart) + L'.' + target.substr(nameStart, kept) + L'.';
    for (int i = 0; i < 8; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int{std::size(Letters) - 1})];
    return name;
}

// A file of this save's own beside the target, shared with nobody while it
// is open, and removed again unless it was put in the target's place or is
// kept.
class SideFile
{
public:
    SideFile(const QString& path, const std::wstring& target, SharingRetry& retry) : retry_(retry)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring name = TemporaryName(target);
            file_.Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                name_ = std::move(name);
                return;
            }
            if (GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        throw FileCreateError(path);
    }

    ~SideFile()
    {
        file_.Close();
        if (!name_.empty())
            retry_([this] { return DeleteFileW(name_.c_str()); });
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    HANDLE Get() const noexcept { return file_.Get(); }

    // Once every byte is written: false when they did not reach the disk.
    bool Finish()
    {
        const bool flushed = FlushFileBuffers(file_.Get()) != 0;
        file_.Close();
        return flushed;
    }

    // Left where it is, for the user to find.
    void Keep() noexcept { name_.clear(); }

    // Puts the contents in place of an existing target, which keeps its
    // attributes and security descriptor; false when that failed.
    bool Replace(const std::wstring& target)
    {
        const auto replaced = [&] {
            return ReplaceFileW(target.c_str(), name_.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        };
        if (retry_(replaced, true)) {
            name_.clear();
            return true;
        }
        // Here the old file may be gone and the new contents the only copy:
        // they are moved with an allowance of their own, and stay under their
        // temporary name if they cannot be.
        if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            SharingRetry lastCopy;
            const bool moved = Move(target, MOVEFILE_REPLACE_EXISTING, lastCopy);
            name_.clear();
            return moved;
        }
        return false;
    }

    // Puts the contents where nothing was; false when something came there
    // in the meantime or the move failed.
    bool Create(const std::wstring& target)
    {
        if (!Move(target, 0, retry_))
            return false;
        name_.clear();
        return true;
    }

private:
    bool Move(const std::wstring& target, DWORD flags, SharingRetry& retry) const
    {
        return retry(
                   [&] {
                       return MoveFileExW(name_.c_str(), target.c_str(),
                                          flags | MOVEFILE_WRITE_THROUGH);
                   },
                   (flags & MOVEFILE_REPLACE_EXISTING) != 0) != 0;
    }

    SharingRetry& retry_;
    Handle file_;
    std::wstring name_;
};

// Reads up to `size` bytes at `at`; fewer only at the end of the file, -1 on
// failure.
std::int64_t ReadAt(HANDLE file, std::byte* buffer, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at + done));
        where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at + done) >> 32);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 20));
        if (!ReadFile(file, buffer + done, chunk, &n, &where))
            return GetLastError() == ERROR_HANDLE_EOF ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool WriteAt(HANDLE file, const std::byte* buffer, std::int64_t size, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < size) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at + done));
        where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at + done) >> 32);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 20));
        if (!WriteFile(file, buffer + done, chunk, &n, &where) || n == 0)
            return false;
        done += n;
    }
    return true;
}

// The first `size` bytes of one file written over those of another.
bool CopyContents(HANDLE from, HANDLE to, std::int64_t size)
{
    std::vector<std::byte> chunk(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < size;) {
        const std::int64_t n =
            ReadAt(from, chunk.data(), std::min<std::int64_t>(size - at, std::ssize(chunk)), at);
        if (n <= 0 || !WriteAt(to, chunk.data(), n, at))
            return false;
        at += n;
    }
    return true;
}

bool SetSize(HANDLE file, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

DWORD LinkCount(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
}

// The state of the regular file at a system path now.
std::optional<FileStamp> StampAt(const std::wstring& name)
{
    // Reading attributes only, which no share mode of another program denies.
    const Handle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? DiskFileStamp(file.Get()) : std::nullopt;
}

// A C runtime descriptor of its own for handle, which Qt's file reads and
// writes; -1 when there is none.
int RuntimeDescriptor(HANDLE handle, int flags)
{
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(own), flags | _O_BINARY);
    if (fd < 0)
        CloseHandle(own);
    return fd;
}

bool OpenOn(QFile& file, HANDLE handle, int flags, QIODevice::OpenMode mode)
{
    const int fd = RuntimeDescriptor(handle, flags);
    if (fd < 0)
        return false;
    if (file.open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return false;
}

} // namespace

InputFile::InputFile(const QString& path)
{
    const std::wstring name = SystemPath(path);
    SharingRetry retry;
    const Handle file = retry([&] {
        return Handle(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    });
    const auto stamp = file ? DiskFileStamp(file.Get()) : std::nullopt;
    if (!stamp || !OpenOn(file_, file.Get(), _O_RDONLY, QIODevice::ReadOnly))
        throw FileOpenError(path);
    stamp_ = *stamp;
    route_ = *RouteOf(path);
}

namespace {

// The existing file at name, opened for writing and shared with nobody: a
// file that another program keeps open, a read-only file and a folder are all
// refused here. No handle when there is no file yet.
Handle HeldTarget(const QString& path, const std::wstring& name, SharingRetry& retry)
{
    Handle existing = retry([&] {
        return Handle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    });
    if (!existing && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw FileCreateError(path);
    const auto stamp = existing ? DiskFileStamp(existing.Get()) : std::nullopt;
    if (existing && !stamp)
        throw FileCreateError(path);
    return existing;
}

enum class Way
{
    Create,  // nothing is there: a new file is put at the name
    Replace, // a new file takes the place of the old one
    InPlace, // the opened file itself is overwritten
};

} // namespace

struct Replacement::Native
{
    Native(const QString& path, const std::wstring& requested, const ExpectedFile* expected)
        : path(path), expected(expected), existing(HeldTarget(path, requested, retry)),
          // Replacing a file of several names would leave the others with the
          // old contents.
          way(!existing                       ? Way::Create
              : LinkCount(existing.Get()) > 1 ? Way::InPlace
                                              : Way::Replace),
          target(existing ? LinkedFile(requested, existing.Get()) : requested)
    {}

    [[noreturn]] void Refuse() const { throw FileCreateError(path); }
    void Check() const;
    void WriteNew(std::span<const std::byte> contents, const DeviceFilter& through);
    FileStamp WriteInPlace(std::span<const std::byte> contents, const DeviceFilter& through);

    const QString path;
    const ExpectedFile* const expected;
    // One allowance for the whole save.
    SharingRetry retry;
    // The old file, held unshared until the new contents take its place, so
    // that nobody changes it between the check and the replacement.
    Handle existing;
    const Way way;
    const std::wstring target;
    std::optional<SideFile> fresh;
};

// The target must still be what the caller expects there.
void Replacement::Native::Check() const
{
    if (expected == nullptr || !existing)
        return;
    const auto now = DiskFileStamp(existing.Get());
    if (now && *now == expected->Stamp)
        return;
    QFile contents;
    if (now && expected->Unchanged &&
        OpenOn(contents, existing.Get(), _O_RDONLY, QIODevice::ReadOnly) && contents.seek(0) &&
        expected->Unchanged(contents))
        return;
    throw FileChangedError(path);
}

void Replacement::Native::WriteNew(std::span<const std::byte> contents, const DeviceFilter& through)
{
    fresh.emplace(path, target, retry);
    QFile file;
    if (!OpenOn(file, fresh->Get(), _O_WRONLY, QIODevice::WriteOnly))
        Refuse();
    QIODevice& device = through ? through(file) : file;
    WriteWhole(device, contents);
    file.close();
    if (!fresh->Finish())
        throw StreamWriteError();
}

FileStamp Replacement::Native::WriteInPlace(std::span<const std::byte> contents,
                                            const DeviceFilter& through)
{
    const HANDLE file = existing.Get();
    const auto stamp = DiskFileStamp(file);
    if (!stamp)
        throw StreamWriteError();
    // The first and the last byte that differ: usually the colour block.
    const std::int64_t newSize = std::ssize(contents);
    const std::int64_t oldSize = stamp->Size;
    const ByteRun run = DifferingRun(contents, oldSize, expected,
                                     [&](std::byte* data, std::int64_t size, std::int64_t at) {
                                         return ReadAt(file, data, size, at);
                                     });
    const std::int64_t first = run.First;
    const std::int64_t end = run.End;
    if (first >= end && newSize == oldSize)
        return *stamp;

    // The old bytes of what is rewritten, to put back if the write fails: in
    // memory for a few, in a copy beside the file for more.
    std::vector<std::byte> oldBytes;
    std::optional<SideFile> copy;
    const bool small = newSize == oldSize && end - first <= SmallWrite;
    if (small) {
        oldBytes.resize(static_cast<std::size_t>(end - first));
        if (ReadAt(file, oldBytes.data(), end - first, first) != end - first)
            throw StreamWriteError();
    } else {
        copy.emplace(path, target, retry);
        if (!CopyContents(file, copy->Get(), oldSize) || !FlushFileBuffers(copy->Get()))
            Refuse();
    }
    try {
        QFile opened;
        if (!OpenOn(opened, file, _O_WRONLY, QIODevice::WriteOnly) || !opened.seek(first))
            throw StreamWriteError();
        QIODevice& device = through ? through(opened) : opened;
        for (std::int64_t at = first; at < end;) {
            const qint64 n =
                device.write(reinterpret_cast<const char*>(contents.data()) + at, end - at);
            if (n <= 0)
                throw StreamWriteError();
            at += n;
        }
        if ((newSize < oldSize && !SetSize(file, newSize)) || !FlushFileBuffers(file))
            throw StreamWriteError();
    } catch (...) {
        const bool restored =
            small ? WriteAt(file, oldBytes.data(), std::ssize(oldBytes), first)
                  : SetSize(file, oldSize) && CopyContents(copy->Get(), file, oldSize);
        // Without the old contents back in the file, their copy stays.
        if (!(restored && FlushFileBuffers(file)) && copy)
            copy->Keep();
        throw;
    }
    return DiskFileStamp(file).value_or(FileStamp{});
}

// Not yet checked here: the route is not kept on Windows.
Replacement::Replacement(const QString& path, const ExpectedFile* expected,
                         const FileRoute* /*route*/)
    : native_(std::make_unique<Native>(path, SystemPath(path), expected))
{}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents, const DeviceFilter& through)
{
    Native& native = *native_;
    native.Check();
    if (native.way == Way::InPlace)
        return native.WriteInPlace(contents, through);
    native.WriteNew(contents, through);
    native.existing.Close();
    if (!(native.way == Way::Replace ? native.fresh->Replace(native.target)
                                     : native.fresh->Create(native.target)))
        native.Refuse();
    return StampAt(native.target).value_or(FileStamp{});
}

std::optional<FileStamp> StampOf(const QString& path)
{
    return StampAt(SystemPath(path));
}

std::vector<LeftOver> LeftOversOf(const QString& /*path*/)
{
    return {};
}

// Not yet kept here: every route is the same place, so that nothing is asked.
std::optional<FileRoute> RouteOf(const QString& /*path*/)
{
    return FileRoute{};
}

} // namespace platform
