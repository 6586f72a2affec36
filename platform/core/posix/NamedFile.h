#pragma once

#include "SideNames.h"
#include "posix/Io.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <utility>

// Files beside the target: unnamed ones, and named ones that say whose they are.
namespace platform::posix {

// Renames `from` to `to` in dir unless something is at `to`.
bool RenameNoReplace(int dir, const char* from, const char* to);

// A file beside the target, named after it so that one left by a process
// that was killed says whose it is; removed again unless it was put in the
// target's place or must stay.
class NamedFile
{
public:
    explicit NamedFile(const char* suffix) : suffix_(suffix) {}
    ~NamedFile() { Remove(); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    bool Create(int dir, const std::string& of, mode_t mode)
    {
        return Take(dir, of, [&](const std::string& name) {
            const int fd = Retrying([&] {
                return Posix().openat(dir, name.c_str(),
                                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
            });
            if (fd < 0)
                return false;
            fd_.Reset(fd);
            of_ = of;
            return true;
        });
    }

    // A name for an unnamed file, which then is this one.
    bool LinkFrom(int dir, const std::string& of, int unnamed)
    {
        return Take(dir, of, [&](const std::string& name) {
            if (!LinkUnnamed(unnamed, dir, name.c_str()))
                return false;
            of_ = of;
            return true;
        });
    }

    // Another file's name, taken by a rename that replaces nothing, and its
    // descriptor with it.
    bool RenameFrom(int dir, const std::string& of, NamedFile& other)
    {
        return Take(dir, of, [&](const std::string& name) {
            if (!RenameNoReplace(dir, other.Name(), name.c_str()))
                return false;
            fd_ = std::move(other.fd_);
            other.name_.clear();
            return true;
        });
    }

    // The descriptor of the file this name now is, kept open with it.
    void Adopt(Descriptor fd) noexcept { fd_ = std::move(fd); }

    int Fd() const noexcept { return fd_.Get(); }
    const char* Name() const noexcept { return name_.c_str(); }
    bool Named() const noexcept { return !name_.empty(); }
    // The name now belongs to the target, or stays for the user.
    void Release() noexcept { name_.clear(); }
    // False when the name stays, which is then still this one's.
    bool Remove() noexcept
    {
        if (name_.empty() ||
            Retrying([&] { return Posix().unlinkat(dir_, name_.c_str(), 0); }) == 0) {
            name_.clear();
            return true;
        }
        return false;
    }
    // Names the file anew with another suffix, which tells what it holds;
    // false when it keeps the name it had.
    bool Rename(const char* suffix);

private:
    // Tries names after `of` until `named` takes one (true), or fails for
    // another reason than the name being taken.
    template <typename Named> bool Take(int dir, const std::string& of, Named named)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = NameFor(of);
            if (named(name)) {
                dir_ = dir;
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    std::string NameFor(const std::string& of) const { return SideName(of, suffix_); }

    // Gives an unnamed file a name. Linking it by its descriptor needs a
    // capability that few processes have, linking it through /proc needs
    // /proc: false when neither works, and the caller copies it instead.
    static bool LinkUnnamed(int fd, int dir, const char* name)
    {
#if defined(AT_EMPTY_PATH)
        if (Posix().linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        std::array<char, 32> self{};
        std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd);
        if (Posix().linkat(AT_FDCWD, self.data(), dir, name, AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
#else
        (void)fd;
        (void)dir;
        (void)name;
#endif
        errno = ENOTSUP;
        return false;
    }

    const char* suffix_;
    Descriptor fd_;
    int dir_ = -1;
    // The target's name, which this one is made of.
    std::string of_;
    std::string name_;
};

// An unnamed file in the folder where the file system has them, so that a
// process killed while saving leaves nothing behind; -1 when it has not.
int OpenUnnamed(int dir, mode_t mode);

bool UnnamedUnsupported() noexcept;

// renameat2's flags, which only Linux has.
inline constexpr unsigned int NoReplace = 1;
inline constexpr unsigned int Exchange = 2;

// A copy of `size` bytes of the file open as `from`, beside it as `copy`,
// which takes its name only once it is whole and on disk, and its folder
// synced: a copy cut short is never taken for the old contents.
bool KeepCopy(int dir, const std::string& of, int from, std::int64_t size, NamedFile& copy);

} // namespace platform::posix
