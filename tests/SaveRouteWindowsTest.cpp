// A save writes only the file the user opened, reached the way it was
// reached then: links and folders that another program puts in the path
// after Open are changes of place, whatever the file there holds. Another
// user's link is not followed at all, and what is read and written is named
// as a track.
#include "FileAccess.h"
#include "TrackFileFixture.h"
#include "windows/Calls.h"
#include "windows/Links.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace fixture {
namespace {

class SaveRouteWindowsTest : public TrackFileFixture
{};

// What the track document keeps from Open: the file's state, its bytes and
// the route its name took.
struct Opened
{
    platform::FileStamp stamp;
    platform::FileRoute route;
    QByteArray bytes;

    explicit Opened(const QString& path)
    {
        platform::InputFile file(path);
        stamp = file.Stamp();
        route = file.Route();
        bytes = file.Device().readAll();
    }

    // Saves contents at path as the Save command does after this Open.
    void Save(const QString& path, const QByteArray& contents) const
    {
        const platform::ExpectedFile expected{
            stamp, [this](QIODevice& now) { return now.readAll() == bytes; }, {}};
        platform::Replacement replacement(path, &expected, &route);
        replacement.Write(std::as_bytes(std::span(contents.constData(), contents.size())));
    }
};

bool MakeHardLink(const QString& link, const QString& existing)
{
    return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

// Another program's doings between Open and Save, in a folder holding
// shared/t.rcd, the track opened, and other/t.rcd, a file of the same user's
// with the same bytes.
struct Meanwhile
{
    const char* what;
    // Whether the track has a second name, so that it is written in place.
    bool hardLinked;
    // False when this machine cannot do it, with the reason.
    std::function<bool(const QDir& dir, std::string& why)> act;
    // The save goes ahead: the name still leads to the same place.
    bool samePlace;
};

const std::vector<Meanwhile>& Doings()
{
    static const std::vector<Meanwhile> doings = [] {
        const auto linkAtName = [](const QDir& dir, std::string& why) {
            return QFile::rename(dir.filePath("shared/t.rcd"), dir.filePath("moved.rcd")) &&
                   PlantLink(dir.filePath("shared/t.rcd"), dir.filePath("other/t.rcd"), false, why);
        };
        const auto folderSwapped = [](const QDir& dir, std::string& why) {
            return QFile::rename(dir.filePath("shared"), dir.filePath("moved")) &&
                   PlantLink(dir.filePath("shared"), dir.filePath("other"), true, why);
        };
        const auto copyPutBack = [](const QDir& dir, std::string&) {
            const QByteArray bytes = ReadFile(dir.filePath("shared/t.rcd"));
            return QFile::remove(dir.filePath("shared/t.rcd")) &&
                   (WriteFile(dir.filePath("shared/t.rcd"), bytes), true);
        };
        return std::vector<Meanwhile>{
            {"a link put at the name", false, linkAtName, false},
            {"a link put at the name of a hard-linked track", true, linkAtName, false},
            {"a folder of the path swapped for a link", false, folderSwapped, false},
            {"a folder of the path of a hard-linked track swapped", true, folderSwapped, false},
            {"a copy of the same bytes put back", false, copyPutBack, true},
        };
    }();
    return doings;
}

TEST_F(SaveRouteWindowsTest, LinksAndFoldersPutInThePathAfterOpenAreNeverFollowed)
{
    const QByteArray old = TrackImage(3000, 70, FileBlock);
    const QByteArray image = TrackImage(3000, 71, FileBlock);
    int made = 0;
    std::string why;
    for (const auto& doing : Doings()) {
        SCOPED_TRACE(doing.what);
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QDir scene(folder.path());
        ASSERT_TRUE(scene.mkdir("shared") && scene.mkdir("other") && scene.mkdir("away"));
        const QString track = scene.filePath("shared/t.rcd");
        const QString other = scene.filePath("other/t.rcd");
        WriteFile(track, old);
        WriteFile(other, old);
        if (doing.hardLinked) {
            ASSERT_TRUE(MakeHardLink(scene.filePath("away/second.rcd"), track));
            ASSERT_TRUE(MakeHardLink(scene.filePath("away/third.rcd"), other));
        }
        const Opened opened(track);
        if (!doing.act(scene, why))
            continue;
        ++made;

        const QString message =
            MessageOf<platform::PlaceChangedError>([&] { opened.Save(track, image); });
        if (doing.samePlace) {
            EXPECT_EQ(message, QStringLiteral("no error"));
            EXPECT_SAME_BYTES(ReadFile(track), image);
            continue;
        }
        // The question names the file that would be written.
        const QString prefix = track + QStringLiteral(" now leads to ");
        ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
        const auto named = platform::StampOf(message.mid(prefix.size()));
        ASSERT_TRUE(named.has_value()) << message.toStdString();
        EXPECT_TRUE(named->SameFile(*platform::StampOf(other)));
        EXPECT_SAME_BYTES(ReadFile(other), old);
        EXPECT_SAME_BYTES(ReadFile(QFileInfo::exists(scene.filePath("moved.rcd"))
                                       ? scene.filePath("moved.rcd")
                                       : scene.filePath("moved/t.rcd")),
                          old);
        EXPECT_EQ(Entries(scene.filePath("other")), QStringList({"t.rcd"}));
    }
    if (made == 0)
        GTEST_SKIP() << why;
}

TEST_F(SaveRouteWindowsTest, AFileReplacedByAnotherWithTheSameBytesIsNotWrittenInPlace)
{
    // The track has a second name, so that it is written in place; after
    // Open its name is given to another file of the same bytes, which has
    // other names of its own.
    const QByteArray old = TrackImage(3000, 72, FileBlock);
    ASSERT_TRUE(QDir(dir.path()).mkdir("away"));
    const QString track = PathOf("t.rcd");
    const QString other = PathOf("other.rcd");
    WriteFile(track, old);
    WriteFile(other, old);
    ASSERT_TRUE(MakeHardLink(PathOf("away/second.rcd"), track)) << GetLastError();
    const Opened opened(track);
    ASSERT_TRUE(QFile::rename(track, PathOf("away/moved.rcd")));
    ASSERT_TRUE(MakeHardLink(track, other));

    const QByteArray image =
        old.first(old.size() - 36) +
        ColorBlock({TTrackColor{0.5f, 0, 0}, TTrackColor{0, 0.5f, 0}, TTrackColor{0, 0, 0.5f}});
    EXPECT_EQ(MessageOf<platform::FileChangedError>([&] { opened.Save(track, image); }),
              track + QStringLiteral(" has changed since it was opened"));
    EXPECT_SAME_BYTES(ReadFile(other), old);
    EXPECT_SAME_BYTES(ReadFile(PathOf("away/moved.rcd")), old);
}

// A file system mounted on the host over a folder, unmounted again when the
// test ends.
class HostMount
{
public:
    explicit HostMount(const QString& folder) : folder_(HostPath(folder))
    {
        mounted_ = RunOnHost(QStringLiteral("mount -t tmpfs -o size=1m plumbright-test '%1' && "
                                            "touch '%1/.mounted'")
                                 .arg(folder_),
                             why_) &&
                   QFileInfo::exists(folder + QStringLiteral("/.mounted"));
        if (!mounted_ && why_.empty())
            why_ = "no file system can be mounted here (not root?)";
    }
    ~HostMount()
    {
        std::string ignored;
        if (mounted_)
            RunOnHost(QStringLiteral("umount -l '%1'").arg(folder_), ignored);
    }
    HostMount(const HostMount&) = delete;
    HostMount& operator=(const HostMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    const QString folder_;
    std::string why_;
    bool mounted_ = false;
};

// The folder there is another one, on another file system, whatever its path
// and whatever the file there holds; the file opened, hidden under the
// mount, keeps its bytes too.
TEST_F(SaveRouteWindowsTest, AFileSystemMountedOverTheFolderAfterOpenIsAnotherPlace)
{
    if (!UnderWine())
        GTEST_SKIP() << "the mount is made on Wine's host; Windows mounts volumes as reparse "
                        "points, which the link tests cover";
    const QByteArray old = TrackImage(3000, 79, FileBlock);
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    const QString track = PathOf("shared/t.rcd");
    WriteFile(track, old);
    const Opened opened(track);
    {
        const HostMount mount(PathOf("shared"));
        if (!mount.Mounted())
            GTEST_SKIP() << mount.Why();
        WriteFile(track, old);
        const QString message = MessageOf<platform::PlaceChangedError>(
            [&] { opened.Save(track, RandomBytes(3000, 80)); });
        EXPECT_TRUE(message.startsWith(track + QStringLiteral(" now leads to ")))
            << message.toStdString();
        EXPECT_SAME_BYTES(ReadFile(track), old);
    }
    EXPECT_SAME_BYTES(ReadFile(track), old);
    EXPECT_EQ(Entries(PathOf("shared")), QStringList({"t.rcd"}));
}

// The owner of a link, and of what it leads to, as the table reports them.
struct LinkOwners
{
    const char* what;
    // A SID in text; "user" for the process's own user.
    const wchar_t* link;
    const wchar_t* target;
    bool followed;
};

const LinkOwners OwnerCases[] = {
    {"the user's own link to another's folder", L"user", L"S-1-5-21-7-7-7-1001", true},
    {"an administrator's link", L"BA", L"S-1-5-21-7-7-7-1001", true},
    {"the system's link", L"SY", L"S-1-5-21-7-7-7-1001", true},
    {"another's link to what that user owns", L"S-1-5-21-7-7-7-1001", L"S-1-5-21-7-7-7-1001", true},
    {"another's link to a third user's folder", L"S-1-5-21-7-7-7-1001", L"S-1-5-21-7-7-7-1002",
     false},
    {"another's link to the user's folder", L"S-1-5-21-7-7-7-1001", L"user", false},
};

std::wstring ProcessUserSid()
{
    HANDLE token = nullptr;
    std::vector<std::byte> buffer(256);
    DWORD size = 0;
    LPWSTR text = nullptr;
    std::wstring sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        sid = text;
    LocalFree(text);
    if (token != nullptr)
        CloseHandle(token);
    return sid;
}

// The calls of the system, except that the folder at `link` is reported as
// a symbolic link owned by one SID, leading to a folder owned by another:
// Wine makes no Windows links and reports a host link's owner as its
// target's, and no test can make a link of another user's account.
class OwnedLink
{
public:
    OwnedLink(const QString& link, const std::wstring& linkOwner, const std::wstring& targetOwner)
        : link_(Wide(link)), linkOwner_(linkOwner), targetOwner_(targetOwner)
    {
        const auto system = platform::WindowsCalls::System();
        calls_ = system;
        calls_.CreateFileW = [this, system](LPCWSTR name, DWORD access, DWORD share,
                                            LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                            DWORD flags, HANDLE model) {
            const HANDLE opened =
                system.CreateFileW(name, access, share, security, disposition, flags, model);
            if (opened != INVALID_HANDLE_VALUE && name == link_)
                itself_[opened] = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
            return opened;
        };
        calls_.CloseHandle = [this, system](HANDLE handle) {
            itself_.erase(handle);
            return system.CloseHandle(handle);
        };
        calls_.GetFileInformationByHandleEx =
            [this, system](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
                const auto found = itself_.find(file);
                if (kind != FileAttributeTagInfo || found == itself_.end() || !found->second)
                    return system.GetFileInformationByHandleEx(file, kind, info, size);
                auto* const tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
                tag->FileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
                tag->ReparseTag = IO_REPARSE_TAG_SYMLINK;
                return TRUE;
            };
        calls_.GetSecurityInfo = [this, system](HANDLE object, SE_OBJECT_TYPE type,
                                                SECURITY_INFORMATION wanted, PSID* owner,
                                                PSID* group, PACL* list, PACL* audit,
                                                PSECURITY_DESCRIPTOR* descriptor) {
            const auto found = itself_.find(object);
            if (found == itself_.end() || wanted != OWNER_SECURITY_INFORMATION)
                return system.GetSecurityInfo(object, type, wanted, owner, group, list, audit,
                                              descriptor);
            const std::wstring given = L"O:" + OwnerSid(found->second ? linkOwner_ : targetOwner_);
            BOOL defaulted = FALSE;
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                    given.c_str(), SDDL_REVISION_1, descriptor, nullptr) ||
                !GetSecurityDescriptorOwner(*descriptor, owner, &defaulted))
                return GetLastError();
            return DWORD{ERROR_SUCCESS};
        };
    }

    const platform::WindowsCalls& Calls() const { return calls_; }

private:
    static std::wstring OwnerSid(const std::wstring& given)
    {
        return given == L"user" ? ProcessUserSid() : given;
    }

    const std::wstring link_;
    const std::wstring linkOwner_;
    const std::wstring targetOwner_;
    // The handles on the link: true for the link itself, false for what it
    // leads to.
    std::map<HANDLE, bool> itself_;
    platform::WindowsCalls calls_;
};

TEST_F(SaveRouteWindowsTest, AnotherUsersLinkOnTheWayIsFollowedOnlyToWhatItsOwnerOwns)
{
    ASSERT_FALSE(ProcessUserSid().empty());
    const QByteArray old = TrackImage(2000, 73, FileBlock);
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    std::string why;
    if (!PlantLink(PathOf("via"), PathOf("real"), true, why))
        GTEST_SKIP() << why;
    const QString track = PathOf("via/t.rcd");
    for (const auto& owners : OwnerCases) {
        SCOPED_TRACE(owners.what);
        WriteFile(PathOf("real/t.rcd"), old);
        const OwnedLink link(PathOf("via"), owners.link, owners.target);
        const platform::WindowsCallsOverride override(link.Calls());
        const QString refused = track + QStringLiteral(": ") +
                                QDir::toNativeSeparators(PathOf("via")) +
                                QStringLiteral(" is another user's link to what is not theirs");
        TrackDocument document;
        EXPECT_EQ(MessageOf<platform::Error>([&] { LoadTrack(document, track); }),
                  owners.followed ? QStringLiteral("no error")
                                  : QStringLiteral("Cannot open file ") + refused);
        const QByteArray image = TrackImage(2000, 74, FileBlock);
        TrackDocument fresh;
        fresh.TrackStream.Write(image.constData(), image.size());
        EXPECT_EQ(MessageOf<platform::Error>([&] { fresh.TrackStream.SaveToFile(track); }),
                  owners.followed ? QStringLiteral("no error")
                                  : QStringLiteral("Cannot create file ") + refused);
        EXPECT_SAME_BYTES(ReadFile(PathOf("real/t.rcd")), owners.followed ? image : old);
        EXPECT_EQ(Entries(PathOf("real")), QStringList({"t.rcd"}));
    }
}

// What the name leads to is itself named as a track, whoever made the way
// there: a root's or an administrator's save of another user's link named
// evil.rcd never writes the last bytes of a file of theirs.
TEST_F(SaveRouteWindowsTest, OnlyAFileNamedAsATrackIsReadOrWritten)
{
    const QByteArray theirs = RandomBytes(3000, 75);
    ASSERT_TRUE(QDir(dir.path()).mkdir("private") && QDir(dir.path()).mkdir("tracks"));
    WriteFile(PathOf("private/notes"), theirs);
    WriteFile(PathOf("private/hosts.txt"), theirs);
    const QByteArray image = TrackImage(500, 76, FileBlock);
    int made = 0;
    std::string why;
    const struct
    {
        const char* link;
        const char* target;
        const char* real;
    } links[] = {
        {"tracks/evil.rcd", "private/notes", "private/notes"},
        {"tracks/second.RCD", "private/hosts.txt", "private/hosts.txt"},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.link);
        if (!PlantLink(PathOf(link.link), PathOf(link.target), false, why))
            continue;
        ++made;
        // Another user's link, where the host can make one.
        if (UnderWine()) {
            std::string ignored;
            RunOnHost(QStringLiteral("chown -h nobody '%1'").arg(HostPath(PathOf(link.link))),
                      ignored);
        }
        const QString refused = PathOf(link.link) + QStringLiteral(": it leads to ") +
                                QDir::toNativeSeparators(PathOf(link.real)) +
                                QStringLiteral(", which is not named as a track");
        TrackDocument document;
        EXPECT_EQ(MessageOf<platform::Error>([&] { LoadTrack(document, PathOf(link.link)); }),
                  QStringLiteral("Cannot open file ") + refused);
        document.TrackStream.Write(image.constData(), image.size());
        EXPECT_EQ(
            MessageOf<platform::Error>([&] { document.TrackStream.SaveToFile(PathOf(link.link)); }),
            QStringLiteral("Cannot create file ") + refused);
        EXPECT_SAME_BYTES(ReadFile(PathOf(link.target)), theirs);
    }
    EXPECT_EQ(Entries(PathOf("private")), QStringList({"hosts.txt", "notes"}));
    if (made == 0)
        GTEST_SKIP() << why;
}

// A short 8.3 name may end in .RCD where the long one does not.
TEST_F(SaveRouteWindowsTest, AShortNameEndingInRcdOfAnotherFileIsNoTrack)
{
    const QString other = PathOf("b.rcdx");
    const QByteArray theirs = RandomBytes(3000, 77);
    WriteFile(other, theirs);
    std::wstring shortName(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(Wide(other).c_str(), shortName.data(), MAX_PATH);
    shortName.resize(length);
    const QString given = QDir::fromNativeSeparators(
        QString::fromStdWString(shortName).remove(0, 4)); // not extended-length

    if (length == 0 || !given.endsWith(QStringLiteral(".rcd"), Qt::CaseInsensitive))
        GTEST_SKIP() << "no short name ending in .rcd here: "
                     << QString::fromStdWString(shortName).toStdString();
    TrackDocument document;
    EXPECT_TRUE(MessageOf<platform::Error>([&] {
                    LoadTrack(document, given);
                }).endsWith(QStringLiteral("b.rcdx, which is not named as a track")));
    const QByteArray image = TrackImage(500, 78, FileBlock);
    document.TrackStream.Write(image.constData(), image.size());
    EXPECT_TRUE(MessageOf<platform::Error>([&] {
                    document.TrackStream.SaveToFile(given);
                }).endsWith(QStringLiteral("b.rcdx, which is not named as a track")));
    EXPECT_SAME_BYTES(ReadFile(other), theirs);
}

} // namespace
} // namespace fixture
