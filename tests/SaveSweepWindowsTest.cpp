// Every system call of every way a save runs, failed in turn with each error
// it can give: the track ends with its old or its new bytes, its names and
// attributes, nothing is left beside it, and "saved" means the new bytes.
#include "FileAccess.h"
#include "TrackFileFixture.h"
#include "WindowsCalls.h"
#include "windows/Links.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fixture {
namespace {

// The calls of the system, counted; the one numbered `at` fails with
// `error`, or lets `meanwhile` act first. `fails`, when given, chooses the
// calls that fail instead, from their number and the number of calls of that
// name so far.
class Interposer
{
public:
    using Choice = std::function<bool(int made, const std::string& name, int ofName)>;

    Interposer(int at, DWORD error, std::function<void()> meanwhile = {})
        : Interposer(error, [at](int made, const std::string&, int) { return made == at; })
    {
        at_ = at;
        meanwhile_ = std::move(meanwhile);
    }

    Interposer(DWORD error, Choice fails) : error_(error), fails_(std::move(fails))
    {
        const auto& system = platform::WindowsCalls::System();
        calls_.CreateFileW = Wrap("CreateFileW", system.CreateFileW, INVALID_HANDLE_VALUE);
        calls_.ReadFile = Wrap("ReadFile", system.ReadFile, FALSE);
        calls_.WriteFile = Wrap("WriteFile", system.WriteFile, FALSE);
        calls_.FlushFileBuffers = Wrap("FlushFileBuffers", system.FlushFileBuffers, FALSE);
        // A handle that fails to close is closed all the same.
        calls_.CloseHandle = [this](HANDLE handle) {
            const BOOL closed = platform::WindowsCalls::System().CloseHandle(handle);
            if (!Failing("CloseHandle"))
                return closed;
            SetLastError(error_);
            return FALSE;
        };
        calls_.GetFileType = Wrap("GetFileType", system.GetFileType, DWORD{FILE_TYPE_UNKNOWN});
        calls_.GetFileInformationByHandle =
            Wrap("GetFileInformationByHandle", system.GetFileInformationByHandle, FALSE);
        calls_.GetFileInformationByHandleEx =
            Wrap("GetFileInformationByHandleEx", system.GetFileInformationByHandleEx, FALSE);
        calls_.SetFileInformationByHandle =
            Wrap("SetFileInformationByHandle", system.SetFileInformationByHandle, FALSE);
        calls_.GetFinalPathNameByHandleW =
            Wrap("GetFinalPathNameByHandleW", system.GetFinalPathNameByHandleW, DWORD{0});
        calls_.GetFullPathNameW = Wrap("GetFullPathNameW", system.GetFullPathNameW, DWORD{0});
        calls_.ReplaceFileW = Wrap("ReplaceFileW", system.ReplaceFileW, FALSE);
        calls_.MoveFileExW = Wrap("MoveFileExW", system.MoveFileExW, FALSE);
        calls_.DeleteFileW = Wrap("DeleteFileW", system.DeleteFileW, FALSE);
        calls_.GetSecurityInfo = system.GetSecurityInfo;
        calls_.SetSecurityInfo = system.SetSecurityInfo;
        // Tried again at once: the sweep runs in seconds.
        calls_.Sleep = [](DWORD) {};
    }

    const platform::WindowsCalls& Calls() const { return calls_; }
    int Made() const { return made_; }
    // The name of call `at`, once it was made.
    const std::string& Named() const { return named_; }

private:
    bool Failing(const char* name)
    {
        ++made_;
        if (!fails_(made_, name, ++ofName_[name]))
            return false;
        if (made_ == at_)
            named_ = name;
        if (!meanwhile_)
            return true;
        meanwhile_();
        return false;
    }

    template <typename Result, typename... Arguments>
    std::function<Result(Arguments...)>
    Wrap(const char* name, const std::function<Result(Arguments...)>& real, Result failed)
    {
        return [this, name, real, failed](Arguments... arguments) -> Result {
            if (!Failing(name))
                return real(arguments...);
            SetLastError(error_);
            return failed;
        };
    }

    int at_ = 0;
    const DWORD error_;
    const Choice fails_;
    std::function<void()> meanwhile_;
    platform::WindowsCalls calls_;
    int made_ = 0;
    std::map<std::string, int> ofName_;
    std::string named_;
};

const std::array<TTrackColor, 3> NewBlock = {
    TTrackColor{0.5f, 0.25f, 0.0f}, TTrackColor{0.0f, 0.5f, 0.25f}, TTrackColor{0.25f, 0.0f, 0.5f}};

// One way a save runs, set up in a folder of its own: t.rcd is the track,
// and a hard-linked one has a second name in the folder "other".
struct Way
{
    const char* what;
    bool exists;
    bool hardLinked;
    // The new image, made from the old.
    std::function<QByteArray(const QByteArray& old)> image;
};

const std::vector<Way> Ways = {
    {"replace", true, false,
     [](const QByteArray& old) { return TrackImage(old.size(), 81, NewBlock); }},
    {"create", false, false,
     [](const QByteArray& old) { return TrackImage(old.size(), 82, NewBlock); }},
    {"in place, the colour block", true, true,
     [](const QByteArray& old) { return old.first(old.size() - 36) + ColorBlock(NewBlock); }},
    {"in place, longer", true, true,
     [](const QByteArray& old) { return TrackImage(old.size() * 2, 83, NewBlock); }},
    {"in place, shorter", true, true,
     [](const QByteArray& old) { return TrackImage(old.size() / 2, 84, NewBlock); }},
};

const struct
{
    const char* what;
    DWORD error;
} Errors[] = {
    {"access denied", ERROR_ACCESS_DENIED},
    {"disk full", ERROR_DISK_FULL},
    {"device error", ERROR_IO_DEVICE},
    {"sharing violation", ERROR_SHARING_VIOLATION},
};

constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;

// A fresh folder holding the way's track.
struct Scene
{
    explicit Scene(const Way& way) : way(way)
    {
        dir.mkdir(QStringLiteral("other"));
        if (way.exists) {
            WriteFile(track, old);
            SetFileAttributesW(Wide(track).c_str(), KeptAttributes);
        }
        if (way.hardLinked)
            CreateHardLinkW(Wide(second).c_str(), Wide(track).c_str(), nullptr);
        if (way.exists) {
            platform::InputFile file(track);
            stamp = file.Stamp();
            route = file.Route();
        }
    }

    // Saves as the Save command does after Open; "saved" or the error's text.
    QString Save() const
    {
        const QByteArray bytes = old;
        const platform::ExpectedFile expected{
            stamp, [bytes](QIODevice& now) { return now.readAll() == bytes; }, {}};
        return MessageOf<platform::Error>([&] {
                   platform::Replacement replacement(track, way.exists ? &expected : nullptr,
                                                     way.exists ? &route : nullptr);
                   replacement.Write(std::as_bytes(std::span(image.constData(), image.size())));
               })
            .replace(QStringLiteral("no error"), QStringLiteral("saved"));
    }

    // What is wrong after a save that reported `outcome`; empty when nothing.
    std::string Fault(const QString& outcome) const
    {
        std::string fault;
        const auto note = [&](const std::string& what) {
            fault += (fault.empty() ? "" : "; ") + what;
        };
        const bool saved = outcome == QStringLiteral("saved");
        const bool there = QFileInfo::exists(track);
        const QByteArray now = there ? ReadFile(track) : QByteArray();
        if (saved && now != image)
            note("saved, but the file does not hold the new bytes");
        if (!saved && there && now != image && now != old)
            note("the file holds neither the old nor the new bytes");
        if (!saved && !there && way.exists)
            note("the file is gone");
        if (there && way.exists &&
            (GetFileAttributesW(Wide(track).c_str()) & KeptAttributes) != KeptAttributes)
            note("its attributes are lost");
        if (way.hardLinked && ReadFile(second) != now)
            note("its other name holds other bytes");
        const QStringList expected =
            there ? QStringList({"other", "t.rcd"}) : QStringList({"other"});
        if (Entries(dir.path()) != expected)
            note("beside it: " + Entries(dir.path()).join(u' ').toStdString());
        return fault;
    }

    const Way& way;
    QTemporaryDir folder;
    const QDir dir{folder.path()};
    const QString track = dir.filePath(QStringLiteral("t.rcd"));
    const QString second = dir.filePath(QStringLiteral("other/t2.rcd"));
    const QByteArray old = TrackImage(5000, 80, FileBlock);
    const QByteArray image = way.image(old);
    platform::FileStamp stamp;
    platform::FileRoute route;
};

TEST(SaveSweep, EveryCallFailedInTurnLeavesTheOldOrTheNewFile)
{
    std::vector<std::string> table;
    bool faulty = false;
    for (const auto& way : Ways) {
        for (int at = 1;; ++at) {
            bool reached = false;
            for (const auto& error : Errors) {
                const Scene scene(way);
                if (way.hardLinked && !QFileInfo::exists(scene.second))
                    GTEST_SKIP() << "no hard links here, error " << GetLastError();
                Interposer interposer(at, error.error);
                QString outcome;
                {
                    const platform::WindowsCallsOverride override(interposer.Calls());
                    outcome = scene.Save();
                }
                if (interposer.Made() < at)
                    break;
                reached = true;
                const std::string fault = scene.Fault(outcome);
                faulty = faulty || !fault.empty();
                table.push_back(std::string(way.what) + " | " + std::to_string(at) + " " +
                                interposer.Named() + " | " + error.what + " | " +
                                outcome.toStdString() +
                                (fault.empty() ? "" : " | FAULT: " + fault));
            }
            if (!reached)
                break;
        }
    }
    std::string shown;
    for (const auto& row : table)
        shown += row + '\n';
    EXPECT_FALSE(faulty) << "way | call | error | outcome\n" << shown;
    EXPECT_GT(table.size(), 100u);
}

TEST(SaveSweep, RenamingOverATargetHeldForAMomentIsTriedAgain)
{
    // Windows refuses a rename over a file that some program holds as access
    // denied; Wine reports a sharing violation, so that case is made here.
    const Scene scene(Ways.front());
    Interposer interposer(ERROR_ACCESS_DENIED, [](int, const std::string& name, int ofName) {
        return name == "ReplaceFileW" && ofName <= 3;
    });
    {
        const platform::WindowsCallsOverride override(interposer.Calls());
        EXPECT_EQ(scene.Save(), QStringLiteral("saved"));
    }
    EXPECT_EQ(scene.Fault(QStringLiteral("saved")), "");
}

TEST(SaveSweep, CopyOfTheOldContentsStaysWhenTheyCannotBePutBack)
{
    const Scene scene(Ways.back());
    if (!QFileInfo::exists(scene.second))
        GTEST_SKIP() << "no hard links here";
    // The copy reaches the disk; the new contents and the old put back do not.
    Interposer interposer(ERROR_IO_DEVICE, [](int, const std::string& name, int ofName) {
        return name == "FlushFileBuffers" && ofName >= 2;
    });
    {
        const platform::WindowsCallsOverride override(interposer.Calls());
        EXPECT_EQ(scene.Save(), QStringLiteral("Stream write error"));
    }
    QStringList beside = Entries(scene.dir.path());
    beside.removeAll(QStringLiteral("other"));
    beside.removeAll(QStringLiteral("t.rcd"));
    ASSERT_EQ(beside.size(), 1) << beside.join(u' ').toStdString();
    EXPECT_TRUE(beside.front().startsWith(QStringLiteral(".t.rcd.")));
    EXPECT_SAME_BYTES(ReadFile(scene.dir.filePath(beside.front())), scene.old);
}

// Every name the file code gives the system is full and in the
// extended-length form, or a track deeper than 260 characters would fail
// where long paths are off (Wine has no such limit to show it).
TEST(SaveSweep, EveryPathGivenToTheSystemIsInTheExtendedLengthForm)
{
    std::vector<std::wstring> names;
    platform::WindowsCalls calls = platform::WindowsCalls::System();
    const auto system = platform::WindowsCalls::System();
    calls.CreateFileW = [&](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model) {
        names.emplace_back(name);
        return system.CreateFileW(name, access, share, security, disposition, flags, model);
    };
    calls.ReplaceFileW = [&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                             LPVOID exclude, LPVOID reserved) {
        names.insert(names.end(), {replaced, replacement});
        return system.ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    };
    calls.MoveFileExW = [&](LPCWSTR from, LPCWSTR to, DWORD flags) {
        names.insert(names.end(), {from, to});
        return system.MoveFileExW(from, to, flags);
    };
    calls.DeleteFileW = [&](LPCWSTR name) {
        names.emplace_back(name);
        return system.DeleteFileW(name);
    };
    for (const auto& way : Ways) {
        SCOPED_TRACE(way.what);
        const Scene scene(way);
        const platform::WindowsCallsOverride override(calls);
        if (way.exists)
            platform::InputFile{scene.track};
        EXPECT_EQ(scene.Save(), QStringLiteral("saved"));
        platform::StampOf(scene.track);
    }
    ASSERT_FALSE(names.empty());
    for (const auto& name : names)
        EXPECT_TRUE(name.starts_with(L"\\\\?\\") && name.find(L'/') == std::wstring::npos)
            << QString::fromStdWString(name).toStdString();
}

} // namespace
} // namespace fixture
