/*
 * Decides by ownership whether the links in a system path may be followed, and throws when they
 * may not. CheckWay asks UntrustedLinkOn, which walks the path from its root down and has Judge
 * compare owners at each link; UsersOwnFile applies the same comparison to a single file. What
 * cannot be read is kept apart from a refusal in the walk, but both end in an exception in
 * CheckWay.
 */
#include "windows/LinkTrust.h"

#include "PathPieces.h"
#include "PlatformErrors.h"
#include "windows/Calls.h"
#include "windows/Handle.h"
#include "windows/Route.h"

#include <QDir>
#include <cstddef>
#include <cwctype>
#include <vector>

namespace platform {

namespace {

// The owner of what a handle holds.
class Owner
{
public:
    explicit Owner(HANDLE object)
    {
        // The SID points into the descriptor, so it is valid only as long as this object, and a
        // copy would free the descriptor twice.
        if (Windows().GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid_,
                                      nullptr, nullptr, nullptr, &descriptor_) != ERROR_SUCCESS) {
            // Both null after a failure: Sid() then reports no owner, and LocalFree ignores a null
            // pointer.
            sid_ = nullptr;
            descriptor_ = nullptr;
        }
    }
    ~Owner() { LocalFree(descriptor_); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    PSID Sid() const noexcept { return sid_; }

private:
    PSID sid_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The process's user, as a TOKEN_USER; empty when it cannot be read.
std::vector<std::byte> ProcessUser()
{
    HANDLE raw = INVALID_HANDLE_VALUE;
    if (!Windows().OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    DWORD size = 0;
    // Asked without a buffer, the call fails but tells the size needed; if it does not, size stays
    // 0 and the check below returns empty.
    Windows().GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    if (size < sizeof(TOKEN_USER) ||
        !Windows().GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
        return {};
    return user;
}

Handle OpenQuiet(const std::wstring& name, DWORD access, DWORD flags)
{
    // Backup semantics are what lets a folder be opened. Sharing everything keeps this look from
    // failing other programs' opens, and OPEN_EXISTING never creates the name.
    return Handle(Windows().CreateFileW(
        name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Where the folders of a full system path begin: after \\?\C:\ or
// \\?\UNC\server\share\.
std::size_t RootLength(const std::wstring& name)
{
    const std::wstring unc = L"\\\\?\\UNC\\";
    if (name.starts_with(unc)) {
        // For \\?\UNC\srv\pub\a the separators are at 11 and 15, so the result is 16. Without a
        // second one the whole name is root.
        const auto server = name.find(L'\\', unc.size());
        const auto share = server == std::wstring::npos ? server : name.find(L'\\', server + 1);
        return share == std::wstring::npos ? name.size() : share + 1;
    }
    const auto drive = name.find(L'\\', 4);
    return drive == std::wstring::npos ? name.size() : drive + 1;
}

enum class Verdict
{
    Followed,
    Refused,
    Unknown,
};

// One link of the way, at `link`.
Verdict Judge(const std::wstring& link, std::vector<std::byte>& user)
{
    // Opened as the link itself, so this owner is the one who made the way, not the owner of what
    // it leads to.
    const Handle itself = OpenQuiet(link, READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT);
    const Owner owner(itself ? itself.Get() : INVALID_HANDLE_VALUE);
    if (owner.Sid() == nullptr)
        return Verdict::Unknown;
    if (IsWellKnownSid(owner.Sid(), WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(owner.Sid(), WinLocalSystemSid))
        return Verdict::Followed;
    // Read only when a link needs it and kept in the caller's vector for the links after it.
    if (user.empty())
        user = ProcessUser();
    if (user.empty())
        return Verdict::Unknown;
    // The Sid inside points into the vector's own buffer, which is why the bytes must stay alive
    // during the comparison.
    if (EqualSid(owner.Sid(), reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid))
        return Verdict::Followed;
    // Another's link, followed only to what its owner owns too; one that
    // leads nowhere is not followed at all.
    const Handle led = OpenQuiet(link, READ_CONTROL, 0);
    const Owner ledOwner(led ? led.Get() : INVALID_HANDLE_VALUE);
    // An owner that cannot be read at the far end refuses the link, where one unreadable on the
    // link itself gives Unknown.
    return ledOwner.Sid() != nullptr && EqualSid(ledOwner.Sid(), owner.Sid()) ? Verdict::Followed
                                                                              : Verdict::Refused;
}

} // namespace

std::optional<std::wstring> UntrustedLinkOn(const std::wstring& name)
{
    std::vector<std::byte> user;
    // Each end is a separator or the end of the name: \\?\C:\a\b is looked at as \\?\C:\a and then
    // \\?\C:\a\b. A bare root gives no step at all.
    for (std::size_t end = RootLength(name) + 1; end <= name.size(); ++end) {
        if (end < name.size() && name[end] != L'\\')
            continue;
        const std::wstring step = name.substr(0, end);
        // The flag holds back only the last name of the step; links before it are followed by the
        // system. Going from the root down means those have been judged already.
        const Handle here = OpenQuiet(step, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!here) {
            // A new file's name is nothing yet; a folder missing is no way.
            if (end == name.size() && GetLastError() == ERROR_FILE_NOT_FOUND)
                break;
            return std::nullopt;
        }
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        if (!Windows().GetFileInformationByHandleEx(here.Get(), FileAttributeTagInfo, &tag,
                                                    sizeof tag))
            return std::nullopt;
        // Other reparse points (a file kept in the cloud, a compressed one)
        // are the file itself, not a way elsewhere.
        if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
            !IsReparseTagNameSurrogate(tag.ReparseTag))
            continue;
        // A followed link only leaves the switch, and the walk goes on to the next step.
        switch (Judge(step, user)) {
        case Verdict::Followed:
            break;
        case Verdict::Refused:
            return step;
        case Verdict::Unknown:
            return std::nullopt;
        }
    }
    return std::wstring();
}

bool UsersOwnFile(const std::wstring& path)
{
    // Both rights on one handle, so that the kind and the owner are read from the same object even
    // if the name changes meanwhile.
    const Handle file =
        OpenQuiet(path, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    // Stricter than the walk above: any reparse point is turned down here, not only those that
    // lead elsewhere.
    if (!file || Windows().GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !Windows().GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag,
                                                sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    const Owner owner(file.Get());
    const std::vector<std::byte> user = ProcessUser();
    return owner.Sid() != nullptr && !user.empty() &&
           EqualSid(owner.Sid(), reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

void CheckWay(const QString& path, const std::wstring& name, const QString& target, Opening opening)
{
    // Throws in either case, so the code after a call to it can rely on the condition having been
    // false; link is dereferenced below on that ground.
    const auto refuse = [&](const QString& why) {
        if (opening == Opening::Open)
            throw why.isEmpty() ? FileOpenError(path) : FileOpenError(path, why);
        throw why.isEmpty() ? FileCreateError(path) : FileCreateError(path, why);
    };
    const auto link = UntrustedLinkOn(name);
    if (!link)
        refuse({});
    if (!link->empty())
        refuse(
            QStringLiteral("%1 is another user's link to what is not theirs").arg(UserPath(*link)));
    // A file reached under another name (through a link, or by its short
    // name) is itself named as a track: only then is it one.
    const QString reached = QDir::toNativeSeparators(target);
    // The names are compared without case, so NOTES.TXT leading to notes.txt passes whatever its
    // extension, while a.rcd leading to notes.txt passes only if .txt counts as a track's.
    if (!HasTrackExtension(reached, PathSyntax::Windows) &&
        FileNamePart(QDir::toNativeSeparators(path), PathSyntax::Windows)
                .compare(FileNamePart(reached, PathSyntax::Windows), Qt::CaseInsensitive) != 0)
        refuse(QStringLiteral("it leads to %1, which is not named as a track").arg(target));
}

} // namespace platform
