#include "ProgramArgument.h"

#include "posix/Io.h"
#include "posix/Place.h"

#include <QFile>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace platform {

namespace {

#ifdef O_PATH
constexpr int FolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Where the path has a "..", the folder up to the last one as the kernel
// reaches it (its links followed first, its protections applied), so that
// whatever later cleans the path as text, as Qt's file dialogs do, meets the
// same file. The name found for it must name the folder the kernel opened; a
// folder it does not reach, or one swapped meanwhile, leaves the path for
// the open to report.
QByteArray WithFolderOfLastDotDot(const QByteArray& path)
{
    qsizetype end = -1;
    for (qsizetype at = path.indexOf("/.."); at >= 0; at = path.indexOf("/..", at + 1)) {
        if (at + 3 == path.size() || path.at(at + 3) == '/')
            end = at + 3;
    }
    if (end < 0)
        return path;
    const PosixCalls& calls = Posix();
    const QByteArray upTo = path.left(end);
    const posix::Descriptor folder(
        posix::Retrying([&] { return calls.openat(AT_FDCWD, upTo.constData(), FolderOnly, 0); }));
    std::string resolved;
    struct stat opened = {};
    struct stat named = {};
    if (!folder || calls.fstat(folder.Get(), &opened) != 0 ||
        !calls.realpath(upTo.constData(), resolved) ||
        calls.fstatat(AT_FDCWD, resolved.c_str(), &named, 0) != 0 ||
        !posix::SameInode(opened, named))
        return path;
    QByteArray reached = QByteArray::fromStdString(resolved);
    if (end == path.size())
        return reached;
    if (reached.endsWith('/'))
        reached.chop(1);
    return reached + path.mid(end);
}

} // namespace

bool TArgument::LooksLikeOption() const
{
    return text_.startsWith(u'-') && text_.size() > 1;
}

TArgumentFile TArgument::File() const
{
    QByteArray path = bytes_;
    if (!path.isEmpty() && !path.startsWith('/')) {
        // The bytes of the current folder, not Qt's text of it: that text
        // may name another folder.
        std::string current;
        if (!Posix().getcwd(current))
            return {text_, false};
        QByteArray folder = QByteArray::fromStdString(current);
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
