#include "posix/Walk.h"

#include "posix/Place.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::posix {

namespace {

#if defined(O_PATH)
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The names of a path, without the empty ones and ".".
std::vector<std::string> Pieces(const std::string& text)
{
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        if (end > at && text.compare(at, end - at, ".") != 0)
            pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

std::string Together(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const std::string& piece : pieces)
        text += (text.empty() ? "" : "/") + piece;
    return text.empty() ? "." : text;
}

// The text of a link, read from the link itself.
bool ReadLink(int dir, const char* name, std::string& text)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = Posix().readlinkat(dir, name, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool Open(int dir, const char* name, int flags, Reached& into)
{
    into.Fd.Reset(Retrying([&] { return Posix().openat(dir, name, flags, 0); }));
    return into.Fd && Posix().fstat(into.Fd.Get(), &into.Status) == 0;
}

// One step of a walk: what is left to do, in order.
struct Step
{
    enum class Kind
    {
        Name, // go into the folder of this name, or follow the link
        Root, // start again at "/", for a link to an absolute path
        Check // a link's text is walked: may it be followed to here?
    } What = Kind::Name;
    std::string Name;
    struct stat Link = {};
};

} // namespace

bool MayFollow(const struct stat& link, uid_t leadsToOwner) noexcept
{
    return link.st_uid == Posix().geteuid() || link.st_uid == 0 || link.st_uid == leadsToOwner;
}

bool Walk::Look(int dir, const std::string& name, Entry& entry)
{
    const PosixCalls& calls = Posix();
    entry = Entry();
    if (calls.fstatat(dir, name.c_str(), &entry.Status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    entry.Found = true;
    if (!S_ISLNK(entry.Status.st_mode))
        return true;
#if defined(O_PATH)
    // The text and the owner of one and the same link, even if it is swapped
    // for another meanwhile.
    const Descriptor link(Retrying(
        [&] { return calls.openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0); }));
    if (!link) {
        entry.Found = errno != ENOENT;
        return !entry.Found;
    }
    if (calls.fstat(link.Get(), &entry.Status) != 0)
        return false;
    return !S_ISLNK(entry.Status.st_mode) || ReadLink(link.Get(), "", entry.LinkText);
#else
    struct stat again = {};
    return ReadLink(dir, name.c_str(), entry.LinkText) &&
           calls.fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameInode(again, entry.Status) && again.st_ctime == entry.Status.st_ctime;
#endif
}

std::optional<Reached> Walk::Folder(const Reached& base, const std::string& text)
{
    const PosixCalls& calls = Posix();
    const bool absolute = text.starts_with('/');
    const std::vector<std::string> pieces = Pieces(text);
    const std::string from = absolute ? "/" : base.Text;
    Reached at;
    // Where no link and no ".." is on the way, the kernel walks it in one
    // call that stops at any link; the text is then the path.
    bool up = false;
    for (const std::string& piece : pieces)
        up = up || piece == "..";
    if (!up) {
        const std::string rest = Together(pieces);
        const std::string walked = absolute ? "/" + rest : rest;
        at.Fd.Reset(Retrying([&] {
            return calls.openat2(absolute ? AT_FDCWD : base.Fd.Get(), walked.c_str(), FolderFlags);
        }));
        if (at.Fd) {
            if (calls.fstat(at.Fd.Get(), &at.Status) != 0)
                return std::nullopt;
            at.Text = rest == "." ? from : Joined(from, rest);
            return at;
        }
        if (errno != ELOOP && errno != ENOSYS && errno != EINVAL && errno != EPERM &&
            errno != EAGAIN)
            return std::nullopt;
    }

    // Name by name, holding each folder while the next is opened from it.
    if (!Open(absolute ? AT_FDCWD : base.Fd.Get(), absolute ? "/" : ".", FolderFlags, at))
        return std::nullopt;
    at.Text = from;
    // The folders above, as this walk went down through them.
    std::vector<FolderId> above;
    std::deque<Step> steps;
    for (const std::string& piece : pieces)
        steps.push_back({Step::Kind::Name, piece, {}});
    while (!steps.empty()) {
        const Step step = std::move(steps.front());
        steps.pop_front();
        if (step.What == Step::Kind::Check) {
            if (!MayFollow(step.Link, at.Status.st_uid)) {
                Refused = step.Name;
                return std::nullopt;
            }
            continue;
        }
        if (step.What == Step::Kind::Root) {
            if (!Open(AT_FDCWD, "/", FolderFlags, at))
                return std::nullopt;
            at.Text = "/";
            above.clear();
            continue;
        }
        if (step.Name == "..") {
            if (at.Text == "/")
                continue;
            Reached parent;
            if (!Open(at.Fd.Get(), "..", FolderFlags, parent))
                return std::nullopt;
            parent.Text = DirectoryOf(at.Text);
            // The folder above must be the one its path names, or the path
            // shown would not be the folder held.
            struct stat named = {};
            const bool known = !above.empty();
            if (known ? IdOf(parent.Status) != above.back()
                      : calls.fstatat(AT_FDCWD, parent.Text.c_str(), &named, AT_SYMLINK_NOFOLLOW) !=
                                0 ||
                            !SameInode(named, parent.Status))
                return std::nullopt;
            if (known)
                above.pop_back();
            at = std::move(parent);
            continue;
        }
        Reached next;
#if defined(O_PATH)
        if (!Open(at.Fd.Get(), step.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, next)) {
            Dangling = errno == ENOENT;
            return std::nullopt;
        }
#else
        Entry entry;
        if (!Look(at.Fd.Get(), step.Name, entry) || !entry.Found) {
            Dangling = entry.Found == false;
            return std::nullopt;
        }
        next.Status = entry.Status;
        if (S_ISDIR(entry.Status.st_mode) &&
            (!Open(at.Fd.Get(), step.Name.c_str(), FolderFlags | O_NOFOLLOW, next) ||
             !SameInode(next.Status, entry.Status)))
            return std::nullopt;
#endif
        if (S_ISDIR(next.Status.st_mode)) {
            above.push_back(IdOf(at.Status));
            next.Text = Joined(at.Text, step.Name);
            at = std::move(next);
            continue;
        }
        if (!S_ISLNK(next.Status.st_mode)) {
            errno = ENOTDIR;
            return std::nullopt;
        }
        std::string linkText;
#if defined(O_PATH)
        if (!ReadLink(next.Fd.Get(), "", linkText))
            return std::nullopt;
#else
        linkText = entry.LinkText;
#endif
        if (!Follow() || linkText.empty()) {
            Dangling = true;
            return std::nullopt;
        }
        // The link's own names first, then a check of where they led.
        std::vector<Step> inner;
        if (linkText.starts_with('/'))
            inner.push_back({Step::Kind::Root, {}, {}});
        for (std::string& piece : Pieces(linkText))
            inner.push_back({Step::Kind::Name, std::move(piece), {}});
        inner.push_back({Step::Kind::Check, Joined(at.Text, step.Name), next.Status});
        steps.insert(steps.begin(), inner.begin(), inner.end());
    }
    return at;
}

} // namespace platform::posix
