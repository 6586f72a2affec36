// The Windows ways of making loads and saves fail: another program holding
// the file open, the read-only attribute, pipes and devices, links and a full
// drive.
#include "TrackFileFixture.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace fixture {
namespace {

std::wstring Wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// What Wine cannot do is skipped there only, saying why.
bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Another program's handle on a file, closed when the test ends.
class OtherProgramsHandle
{
public:
    OtherProgramsHandle(const QString& path, DWORD access, DWORD share)
        : handle_(CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~OtherProgramsHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OtherProgramsHandle(const OtherProgramsHandle&) = delete;
    OtherProgramsHandle& operator=(const OtherProgramsHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

DWORD Attributes(const QString& path)
{
    return GetFileAttributesW(Wide(path).c_str());
}

TEST_F(TrackFileTest, SaveOverAFileAnotherProgramHoldsOpenChangesNothing)
{
    const QString target = PathOf(QStringLiteral("held.rcd"));
    const QByteArray old = RandomBytes(3000, 41);
    WriteFile(target, old);
    TrackDocument document = LoadedDocument(TrackImage(500, 42, FileBlock));
    const QStringList entries = Entries(dir.path());
    // Whatever the other program shares, the save shares nothing.
    const struct
    {
        const char* what;
        DWORD access;
        DWORD share;
    } holders[] = {
        {"reading, sharing nothing", GENERIC_READ, 0},
        {"writing, sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
        {"reading, sharing everything", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        {
            const OtherProgramsHandle other(target, holder.access, holder.share);
            ASSERT_TRUE(other.IsOpen());
            EXPECT_EQ(MessageOf<platform::FileCreateError>(
                          [&] { document.TrackStream.SaveToFile(target); }),
                      QStringLiteral("Cannot create file ") + target);
            EXPECT_EQ(Entries(dir.path()), entries);
        }
        EXPECT_SAME_BYTES(ReadFile(target), old);
    }
}

TEST_F(TrackFileTest, LoadOfAFileAnotherProgramIsWritingLeavesTheDocumentAlone)
{
    const QString busy = PathOf(QStringLiteral("busy.rcd"));
    WriteFile(busy, TrackImage(400, 43, FileBlock));
    const QByteArray image = TrackImage(300, 44, FileBlock);
    TrackDocument document = LoadedDocument(image);
    const OtherProgramsHandle writer(busy, GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, busy); }),
              QStringLiteral("Cannot open file ") + busy);
    ExpectUnchanged(document, image);
}

TEST_F(TrackFileTest, SaveOverAReadOnlyFileChangesNothing)
{
    const QString target = PathOf(QStringLiteral("locked.rcd"));
    const QByteArray old = RandomBytes(3000, 45);
    WriteFile(target, old);
    ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
    TrackDocument document = LoadedDocument(TrackImage(500, 46, FileBlock));
    const QStringList entries = Entries(dir.path());

    EXPECT_EQ(
        MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(target); }),
        QStringLiteral("Cannot create file ") + target);
    EXPECT_SAME_BYTES(ReadFile(target), old);
    EXPECT_NE(Attributes(target) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Entries(dir.path()), entries);
    SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TrackFileTest, SaveOverExistingFileKeepsItsAttributes)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine's ReplaceFileW does not carry the replaced file's attributes over";
    const QString target = PathOf(QStringLiteral("hidden.rcd"));
    WriteFile(target, "old contents");
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), kept));

    TrackDocument document = LoadedDocument(TrackImage(500, 47, FileBlock));
    document.TrackStream.SaveToFile(target);
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    EXPECT_EQ(Attributes(target) & (kept | FILE_ATTRIBUTE_READONLY), kept);
}

TEST_F(TrackFileTest, PipesAndDevicesAreNeitherLoadedNorReplaced)
{
    const QString pipe =
        QStringLiteral(R"(\\.\pipe\plumbright-test-%1)").arg(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const QByteArray image = TrackImage(300, 48, FileBlock);
    for (const QString& path : {pipe, QStringLiteral("NUL"), QStringLiteral("CON")}) {
        SCOPED_TRACE(path.toStdString());
        TrackDocument document = LoadedDocument(image);
        EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, path); }),
                  QStringLiteral("Cannot open file ") + path);
        ExpectUnchanged(document, image);
        EXPECT_EQ(
            MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(path); }),
            QStringLiteral("Cannot create file ") + path);
    }
    CloseHandle(server);
    EXPECT_EQ(Entries(dir.path()), QStringList({"first.rcd"}));
}

TEST_F(TrackFileTest, SaveThroughSymlinkReplacesTheFileItPointsTo)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine's CreateSymbolicLinkW reports success and makes no link";
    const QString real = PathOf(QStringLiteral("real.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    WriteFile(real, "old contents");
    if (!CreateSymbolicLinkW(Wide(link).c_str(), Wide(real).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links here (needs developer mode or the privilege), error "
                     << GetLastError();

    TrackDocument document = LoadedDocument(TrackImage(500, 49, FileBlock));
    document.TrackStream.SaveToFile(link);
    EXPECT_TRUE(std::filesystem::is_symlink(link.toStdWString()));
    EXPECT_SAME_BYTES(ReadFile(real), Image(document));
}

TEST_F(TrackFileTest, SaveOnAFullDriveKeepsTheOldFile)
{
    // A drive small enough to fill, given by the test run (see CMakeLists.txt).
    const QString drive = qEnvironmentVariable("PLUMBRIGHT_SMALL_DRIVE");
    if (drive.isEmpty())
        GTEST_SKIP() << "no small drive given in PLUMBRIGHT_SMALL_DRIVE";
    ULARGE_INTEGER total = {};
    if (!GetDiskFreeSpaceExW(Wide(drive).c_str(), nullptr, &total, nullptr) ||
        total.QuadPart > 1024 * 1024)
        GTEST_SKIP() << drive.toStdString() << " is no small drive (could it not be mounted?)";
    const QTemporaryDir folder(drive + QStringLiteral("/track-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ExpectWriteErrorKeepsOldFile(folder.path(), folder.filePath(QStringLiteral("loop.rcd")));
}

} // namespace
} // namespace fixture
