#include "ExtendedLengthPath.h"
#include "FileAccess.h"
#include "PlatformErrors.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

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
    template <typename Attempt> auto operator()(Attempt&& attempt)
    {
        for (;;) {
            auto result = attempt();
            if (result || !Held(GetLastError()) || !Wait())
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

// A name beside the target that nothing else uses.
std::wstring TemporaryName(const std::wstring& target)
{
    static constexpr wchar_t Letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    const auto split = target.find_last_of(L"\\:");
    const std::size_t nameStart = split == std::wstring::npos ? 0 : split + 1;
    std::wstring name = target.substr(0, nameStart) + L'.' + target.substr(nameStart) + L'.';
    for (int i = 0; i < 8; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int{std::size(Letters) - 1})];
    return name;
}

// The new contents, written beside the target and removed again unless they
// were put in its place.
class NewContents
{
public:
    NewContents(const QString& path, const std::wstring& target, SharingRetry& retry)
        : retry_(retry)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring name = TemporaryName(target);
            file_.Reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                name_ = std::move(name);
                return;
            }
            if (GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        throw FileCreateError(path);
    }

    ~NewContents()
    {
        file_.Close();
        if (!name_.empty())
            retry_([this] { return DeleteFileW(name_.c_str()); });
    }
    NewContents(const NewContents&) = delete;
    NewContents& operator=(const NewContents&) = delete;

    HANDLE Get() const noexcept { return file_.Get(); }

    // Once every byte is written: false when they did not reach the disk.
    bool Finish()
    {
        const bool flushed = FlushFileBuffers(file_.Get()) != 0;
        file_.Close();
        return flushed;
    }

    // Puts the contents in place of an existing target, which keeps its
    // attributes and security descriptor; false when that failed.
    bool Replace(const std::wstring& target)
    {
        if (retry_([&] {
                return ReplaceFileW(target.c_str(), name_.c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
            })) {
            name_.clear();
            return true;
        }
        // Here the old file is gone and the new contents are the only copy:
        // they stay, under their temporary name if they cannot be moved.
        if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            const bool moved = Move(target, MOVEFILE_REPLACE_EXISTING);
            name_.clear();
            return moved;
        }
        return false;
    }

    // Puts the contents where nothing was; false when something came there
    // in the meantime or the move failed.
    bool Create(const std::wstring& target)
    {
        if (!Move(target, 0))
            return false;
        name_.clear();
        return true;
    }

private:
    bool Move(const std::wstring& target, DWORD flags) const
    {
        return retry_([&] {
                   return MoveFileExW(name_.c_str(), target.c_str(),
                                      flags | MOVEFILE_WRITE_THROUGH);
               }) != 0;
    }

    SharingRetry& retry_;
    Handle file_;
    std::wstring name_;
};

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
    if (existing && !DiskFileStamp(existing.Get()))
        throw FileCreateError(path);
    return existing;
}

} // namespace

struct Replacement::Native
{
    Native(const QString& path, const std::wstring& requested)
        : path(path), existing(HeldTarget(path, requested, retry)),
          replacing(static_cast<bool>(existing)),
          target(replacing ? LinkedFile(requested, existing.Get()) : requested),
          contents(path, target, retry)
    {
        if (!OpenOn(file, contents.Get(), _O_WRONLY, QIODevice::WriteOnly))
            throw FileCreateError(path);
    }

    const QString path;
    // One allowance for the whole save.
    SharingRetry retry;
    // The old file, held unshared until the new contents take its place.
    Handle existing;
    const bool replacing;
    const std::wstring target;
    NewContents contents;
    QFile file;
};

Replacement::Replacement(const QString& path, const ExpectedFile* /*expected*/)
    : native_(std::make_unique<Native>(path, SystemPath(path)))
{}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents, const DeviceFilter& through)
{
    Native& native = *native_;
    QIODevice& device = through ? through(native.file) : native.file;
    const auto size = static_cast<qint64>(contents.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 n =
            device.write(reinterpret_cast<const char*>(contents.data()) + done, size - done);
        if (n <= 0)
            throw StreamWriteError();
        done += n;
    }
    native.file.close();
    if (!native.contents.Finish())
        throw StreamWriteError();
    native.existing.Close();
    if (!(native.replacing ? native.contents.Replace(native.target)
                           : native.contents.Create(native.target)))
        throw FileCreateError(native.path);
    return StampAt(native.target).value_or(FileStamp{});
}

std::optional<FileStamp> StampOf(const QString& path)
{
    return StampAt(SystemPath(path));
}

} // namespace platform
