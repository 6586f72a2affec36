#include "CommandLineArgument.h"

#include <QFile>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

#ifdef O_PATH
constexpr int FolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class Descriptor
{
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

std::error_code CurrentFolder(QByteArray& folder)
{
    std::error_code error;
    folder = QByteArray::fromStdString(std::filesystem::current_path(error).native());
    return error;
}

// Where the path has a "..", the folder up to the last one as the kernel
// reaches it (its links followed first, its protections applied), so that
// whatever later cleans the path as text, as Qt's file dialogs do, meets the
// same file. The system names a folder only for the current one, hence the
// brief visit; a folder it does not reach leaves the path for the open to
// report.
QByteArray WithFolderOfLastDotDot(const QByteArray& path)
{
    qsizetype end = -1;
    for (qsizetype at = path.indexOf("/.."); at >= 0; at = path.indexOf("/..", at + 1)) {
        if (at + 3 == path.size() || path.at(at + 3) == '/')
            end = at + 3;
    }
    if (end < 0)
        return path;
    const Descriptor folder(::open(path.left(end).constData(), FolderOnly));
    const Descriptor here(::open(".", FolderOnly));
    if (folder.Get() < 0 || here.Get() < 0 || ::fchdir(folder.Get()) != 0)
        return path;
    QByteArray reached;
    const std::error_code error = CurrentFolder(reached);
    if (::fchdir(here.Get()) != 0 || error)
        return path;
    if (end == path.size())
        return reached;
    if (reached.endsWith('/'))
        reached.chop(1);
    return reached + path.mid(end);
}

} // namespace

TArgumentFile TArgument::File() const
{
    QByteArray path = bytes_;
    if (!path.isEmpty() && !path.startsWith('/')) {
        // The bytes of the current folder, not Qt's text of it: that text
        // may name another folder.
        QByteArray folder;
        if (CurrentFolder(folder))
            return {text_, false};
        if (!folder.endsWith('/'))
            folder += '/';
        path.prepend(folder);
    }
    path = WithFolderOfLastDotDot(path);
    const QString text = QFile::decodeName(path);
    return {text, QFile::encodeName(text) == path};
}

QList<TArgument> ProgramArguments(int argc, const char* const* argv)
{
    QList<TArgument> given;
    for (int i = 1; i < argc; ++i)
        given.append(TArgument(QByteArray(argv[i])));
    return given;
}

QList<TArgument> ExpandWildcards(const QList<TArgument>& names)
{
    return names;
}

} // namespace platform
