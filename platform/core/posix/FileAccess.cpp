// The save, step by step, in the order docs/saving.md tells it. Where the
// path leads (Place, Target), what the file is besides its bytes (Identity),
// the files made beside it (NamedFile, NewFile), the write in place
// (InPlace), the new file put in place (Install), and every read, write and
// sync (Io), all through the system-call table (Calls).
#include "FileAccess.h"

#include "PlatformErrors.h"
#include "SaveSteps.h"
#include "posix/Calls.h"
#include "posix/InPlace.h"
#include "posix/Install.h"
#include "posix/Io.h"
#include "posix/NewFile.h"
#include "posix/Place.h"
#include "posix/Target.h"

#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace platform {

using namespace posix;

namespace {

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

// The whole save of contents at path.
SavedFile Save(const QString& path, const ExpectedFile* expected, const FileRoute* route,
               std::span<const std::byte> contents)
{
    // Closed only after the signal is put back, once the save is done.
    std::optional<const Target> found;
    NewFile fresh;
    const FileSizeSignalIgnored keepRunning;
    // The place kept from Open, walked once; a change of place is asked
    // about, links not to be followed are refused.
    const Target& target = found.emplace(FindTarget(path, expected, route));
    // Replaced, or written in place: a new file is made only where it can be
    // what the old one is.
    const SaveWay way = MakeNewFile(target, fresh);
    if (way == SaveWay::InPlace)
        return {SaveInPlace(target, expected, contents), target.Route};
    // Every byte on disk, the mode kept.
    WriteNew(target, way, fresh, contents);
    struct stat written = {};
    if (Posix().fstat(fresh.Fd(), &written) != 0)
        throw StreamWriteError();
    // Looked at again, put in the old one's place, and the folder synced.
    if (!Install(target, expected, way, fresh))
        throw FileCreateError(path);
    FileRoute saved = target.Route;
    saved.Found = true;
    // Naming the file changed its change time: the state kept is the one
    // after, or the next save would take its own file for another version.
    if (Posix().fstat(fresh.Fd(), &written) != 0)
        return {IdentityOf(written), saved};
    return {StampFrom(written), saved};
}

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

// What the save was asked to do; the save itself runs once contents are given.
struct Replacement::Native
{
    QString Path;
    const ExpectedFile* Expected = nullptr;
    std::optional<FileRoute> Agreed;
};

Replacement::Replacement(const QString& path, const ExpectedFile* expected, const FileRoute* route)
    : native_(std::make_unique<Native>(
          Native{path, expected, route ? std::optional(*route) : std::nullopt}))
{}

Replacement::~Replacement() = default;

FileStamp Replacement::Write(std::span<const std::byte> contents)
{
    const Native& asked = *native_;
    SavedFile saved =
        Save(asked.Path, asked.Expected, asked.Agreed ? &*asked.Agreed : nullptr, contents);
    route_ = std::move(saved.Route);
    return saved.Stamp;
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat status = {};
    if (Posix().fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, 0) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return StampFrom(status);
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
