#include "FileAccess.h"
#include "PlatformErrors.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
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

std::wstring Wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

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
    NewContents(const QString& path, const std::wstring& target)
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
            DeleteFileW(name_.c_str());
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
        if (ReplaceFileW(target.c_str(), name_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr)) {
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
        return MoveFileExW(name_.c_str(), target.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
    }

    Handle file_;
    std::wstring name_;
};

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
    const Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    const auto stamp = file ? DiskFileStamp(file.Get()) : std::nullopt;
    if (!stamp || !OpenOn(file_, file.Get(), _O_RDONLY, QIODevice::ReadOnly))
        throw FileOpenError(path);
    stamp_ = *stamp;
}

struct Replacement::Native
{
    Native(const QString& path, Handle held, std::wstring target)
        : path(path), replacing(static_cast<bool>(held)), target(std::move(target)),
          existing(std::move(held)), contents(path, this->target)
    {
        if (!OpenOn(file, contents.Get(), _O_WRONLY, QIODevice::WriteOnly))
            throw FileCreateError(path);
    }

    const QString path;
    const bool replacing;
    const std::wstring target;
    // The old file, held unshared until the new contents take its place.
    Handle existing;
    NewContents contents;
    QFile file;
};

Replacement::Replacement(const QString& path, const ExpectedFile* expected)
{
    const std::wstring requested = Wide(path);
    // Opened for writing and shared with nobody: a file that another program
    // holds open, a read-only file and a folder are all refused here.
    Handle existing(CreateFileW(requested.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw FileCreateError(path);
    const auto stamp = existing ? DiskFileStamp(existing.Get()) : std::nullopt;
    if (existing && !stamp)
        throw FileCreateError(path);
    // Held unshared from here on, the file can change no more before it is
    // replaced: this is the last look.
    if (existing && expected && *stamp != expected->Stamp) {
        QFile contents;
        if (!expected->Unchanged ||
            !OpenOn(contents, existing.Get(), _O_RDONLY, QIODevice::ReadOnly) ||
            !expected->Unchanged(contents))
            throw FileChangedError(path);
    }
    std::wstring target = existing ? LinkedFile(requested, existing.Get()) : requested;
    native_ = std::make_unique<Native>(path, std::move(existing), std::move(target));
}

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
    return StampOf(QString::fromStdWString(native.target)).value_or(FileStamp{});
}

std::optional<FileStamp> StampOf(const QString& path)
{
    const Handle file(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? DiskFileStamp(file.Get()) : std::nullopt;
}

} // namespace platform
