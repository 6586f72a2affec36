// Every system call of every way a save runs, failed in turn with each error
// it can give: the track ends with its old or its new bytes, its names and
// attributes, nothing is left beside it, and "saved" means the new bytes.
#include "FileAccess.h"
#include "TrackFileFixture.h"
#include "windows/Calls.h"
#include "windows/Links.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fixture {
namespace {

// Each call on the table's list, wrapped by the class below.
#define PLUMBRIGHT_STEPPED(name, result, parameters) Wrap(calls_.name, #name);

// The calls of the system, counted; the one numbered `at` fails with
// `error`, or lets `meanwhile` act first. `fails`, when given, chooses the
// calls that fail instead, from their number and the number of calls of that
// name so far.
class Interposer
{
public:
    using Choice = std::function<bool(int made, const std::string& name, int ofName)>;

    // `after`, when given, acts at the call after that.
    Interposer(int at, DWORD error, std::function<void()> meanwhile = {},
               std::function<void()> after = {})
        : Interposer(error, [at](int made, const std::string&, int) { return made == at; })
    {
        at_ = at;
        meanwhile_ = std::move(meanwhile);
        after_ = std::move(after);
    }

    Interposer(DWORD error, Choice fails)
        : error_(error), fails_(std::move(fails)), calls_(platform::WindowsCalls::System())
    {
        // Tried again at once: the sweep runs in seconds.
        calls_.Sleep = [](DWORD) {};
        // Every call on the table's list: one added there is swept too.
        PLUMBRIGHT_WINDOWS_CALLS(PLUMBRIGHT_STEPPED);
    }

    const platform::WindowsCalls& Calls() const { return calls_; }
    int Made() const { return made_; }
    // The name of call `at`, once it was made.
    const std::string& Named() const { return named_; }

private:
    bool Failing(const char* name)
    {
        ++made_;
        if (made_ == at_ + 1 && after_)
            after_();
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
    void Wrap(std::function<Result(Arguments...)>& call, const char* name)
    {
        const std::string_view named(name);
        // A handle that fails to close is closed all the same.
        const bool releases = named == "CloseHandle" || named == "FindClose";
        const bool givesError = named == "GetSecurityInfo" || named == "SetSecurityInfo";
        call = [this, real = call, name, releases, givesError](Arguments... arguments) -> Result {
            // A call that cannot fail (Sleep) is only counted and acted at.
            if constexpr (std::is_void_v<Result>) {
                Failing(name);
                return real(arguments...);
            } else {
                if (!Failing(name))
                    return real(arguments...);
                if (releases)
                    real(arguments...);
                SetLastError(error_);
                if constexpr (std::is_same_v<Result, HANDLE>)
                    return INVALID_HANDLE_VALUE;
                else
                    return givesError ? static_cast<Result>(error_) : Result{};
            }
        };
    }

    int at_ = 0;
    const DWORD error_;
    const Choice fails_;
    std::function<void()> meanwhile_;
    std::function<void()> after_;
    platform::WindowsCalls calls_;
    int made_ = 0;
    std::map<std::string, int> ofName_;
    std::string named_;
};
#undef PLUMBRIGHT_STEPPED

const std::array<TTrackColor, 3> NewBlock = {
    TTrackColor{0.5f, 0.25f, 0.0f}, TTrackColor{0.0f, 0.5f, 0.25f}, TTrackColor{0.25f, 0.0f, 0.5f}};

// One way a save runs, set up in a folder of its own: t.rcd is the track,
// and a hard-linked one has a second name in the folder "other".
struct Way
{
    const char* name;
    const char* what;
    bool exists;
    bool hardLinked;
    // The new image, made from the old.
    std::function<QByteArray(const QByteArray& old)> image;
    // The name is the user's own link to the track, other/real.rcd.
    bool linked = false;
};

const Way Ways[] = {
    {"Replace", "replace", true, false,
     [](const QByteArray& old) { return TrackImage(old.size(), 81, NewBlock); }},
    {"Create", "create", false, false,
     [](const QByteArray& old) { return TrackImage(old.size(), 82, NewBlock); }},
    {"InPlaceColourBlock", "in place, the colour block", true, true,
     [](const QByteArray& old) { return old.first(old.size() - 36) + ColorBlock(NewBlock); }},
    {"InPlaceLonger", "in place, longer", true, true,
     [](const QByteArray& old) { return TrackImage(old.size() * 2, 83, NewBlock); }},
    {"InPlaceShorter", "in place, shorter", true, true,
     [](const QByteArray& old) { return TrackImage(old.size() / 2, 84, NewBlock); }},
    // Too many bytes to keep in memory to put back: a copy is needed.
    {"InPlaceSameSizeMany", "in place, the same size, a thousand bytes", true, true,
     [](const QByteArray& old) {
         QByteArray image = old;
         for (qsizetype i = 1000; i < 2000; ++i)
             image[i] = static_cast<char>(~image[i]);
         return image;
     }},
    {"ThroughALink", "through the user's own link", true, false,
     [](const QByteArray& old) { return TrackImage(old.size(), 85, NewBlock); }, true},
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
    explicit Scene(const Way& ofWay) : way(ofWay)
    {
        dir.mkdir(QStringLiteral("other"));
        if (way.linked) {
            WriteFile(real, old);
            SetFileAttributesW(Wide(real).c_str(), KeptAttributes);
            linkMade = PlantLink(track, real, false, why);
        } else if (way.exists) {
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
        if (Entries(dir.filePath(QStringLiteral("other"))) != OthersEntries())
            note("beside the file it leads to: " +
                 Entries(dir.filePath(QStringLiteral("other"))).join(u' ').toStdString());
        return fault;
    }

    // What the folder "other" holds when nothing is left there.
    QStringList OthersEntries() const
    {
        return way.linked       ? QStringList({"real.rcd"})
               : way.hardLinked ? QStringList({"t2.rcd"})
                                : QStringList();
    }

    // Why the way cannot be set up here; empty when it can.
    std::string Unavailable() const
    {
        if (way.hardLinked && !QFileInfo::exists(second))
            return "no hard links here, error " + std::to_string(GetLastError());
        if (way.linked && !linkMade)
            return why;
        return {};
    }

    const Way& way;
    QTemporaryDir folder;
    const QDir dir{folder.path()};
    const QString track = dir.filePath(QStringLiteral("t.rcd"));
    const QString second = dir.filePath(QStringLiteral("other/t2.rcd"));
    const QString real = dir.filePath(QStringLiteral("other/real.rcd"));
    std::string why;
    bool linkMade = false;
    const QByteArray old = TrackImage(5000, 80, FileBlock);
    const QByteArray image = way.image(old);
    platform::FileStamp stamp;
    platform::FileRoute route;
};

// Each way on its own, so that the ways run side by side.
class EachWay : public testing::TestWithParam<std::size_t>
{
protected:
    const Way& way = Ways[GetParam()];
};

TEST_P(EachWay, EveryCallFailedInTurnLeavesTheOldOrTheNewFile)
{
    std::vector<std::string> table;
    bool faulty = false;
    {
        for (int at = 1;; ++at) {
            bool reached = false;
            for (const auto& error : Errors) {
                const Scene scene(way);
                if (const std::string why = scene.Unavailable(); !why.empty())
                    GTEST_SKIP() << why;
                Interposer interposer(at, error.error);
                QString outcome;
                {
                    const platform::WindowsCallsOverride override(interposer.Calls());
                    outcome = scene.Save();
                }
                if (interposer.Made() < at)
                    break;
                reached = true;
                std::string fault = scene.Fault(outcome);
                // Every flush of a save that goes on is of bytes it needs on disk.
                if (interposer.Named() == "FlushFileBuffers" && outcome == QStringLiteral("saved"))
                    fault += (fault.empty() ? "" : "; ") +
                             std::string("saved, though the bytes did not reach the disk");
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
    EXPECT_GT(table.size(), 20u);
}

// The track shared/t.rcd, and another file of the user's with the same name
// and bytes, other/t.rcd, which no save of the track may touch.
struct SharedScene
{
    explicit SharedScene(const Way& ofWay) : way(ofWay)
    {
        dir.mkdir(QStringLiteral("shared"));
        dir.mkdir(QStringLiteral("other"));
        dir.mkdir(QStringLiteral("away"));
        WriteFile(other, old);
        if (way.linked) {
            const QString real = dir.filePath(QStringLiteral("away/real.rcd"));
            WriteFile(real, old);
            std::string why;
            PlantLink(track, real, false, why);
        } else if (way.exists) {
            WriteFile(track, old);
        }
        if (way.hardLinked)
            CreateHardLinkW(Wide(dir.filePath(QStringLiteral("away/t2.rcd"))).c_str(),
                            Wide(track).c_str(), nullptr);
        if (way.exists) {
            platform::InputFile file(track);
            stamp = file.Stamp();
            route = file.Route();
        } else {
            // Where the name the user chose leads, as the save dialog returns.
            route = platform::RouteOf(track).value_or(platform::FileRoute{});
        }
    }

    QString Save() const
    {
        const QByteArray bytes = old;
        const platform::ExpectedFile expected{
            stamp, [bytes](QIODevice& now) { return now.readAll() == bytes; }, {}};
        return MessageOf<platform::Error>([&] {
                   platform::Replacement replacement(track, way.exists ? &expected : nullptr,
                                                     &route);
                   replacement.Write(std::as_bytes(std::span(image.constData(), image.size())));
               })
            .replace(QStringLiteral("no error"), QStringLiteral("saved"));
    }

    // Every side file left in the scene's folders.
    QStringList Leftovers() const
    {
        QStringList left;
        for (const QString& place :
             {QStringLiteral("."), QStringLiteral("shared"), QStringLiteral("other"),
              QStringLiteral("away"), QStringLiteral("moved")})
            for (const QString& name : Entries(dir.filePath(place)))
                if (name.startsWith(QStringLiteral("t.rcd.")))
                    left.push_back(place + u'/' + name);
        return left;
    }

    const Way& way;
    QTemporaryDir folder;
    const QDir dir{folder.path()};
    const QString track = dir.filePath(QStringLiteral("shared/t.rcd"));
    const QString other = dir.filePath(QStringLiteral("other/t.rcd"));
    const QByteArray old = TrackImage(5000, 90, FileBlock);
    const QByteArray theirs = TrackImage(5000, 91, FileBlock);
    const QByteArray image = way.image(old);
    platform::FileStamp stamp;
    platform::FileRoute route;
};

// Writes bytes as another program: not through the file code's table.
bool WriteAsAnother(const QString& path, const QByteArray& bytes, DWORD disposition)
{
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    const bool written =
        ::WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
        done == static_cast<DWORD>(bytes.size());
    ::CloseHandle(file);
    return written;
}

// What another program does at one call of the save, and whether it managed
// to; `theirs` when it wrote a version of its own at the name. `onHost` when
// it moves files and folders as Windows would not let it while the save
// holds them (Wine then loses track of where the save's own files are, and
// one named after the track may be left in a folder moved away).
struct Doing
{
    const char* what;
    bool theirs;
    bool onHost;
    std::function<bool(const SharedScene& scene)> act;
    // Where given, what it does at the next call, and after the save at the
    // latest: the first resolution of a path and the second see two places.
    std::function<bool(const SharedScene& scene)> then = {};
};

bool OnHost(const QString& command)
{
    std::string why;
    return RunOnHost(command, why);
}

// The track's folder and the other one trade places, as Windows lets them
// (not while the save holds the folder).
bool SwapFolders(const SharedScene& scene)
{
    const auto path = [&](const char* name) { return Wide(scene.dir.filePath(name)); };
    if (!::MoveFileExW(path("shared").c_str(), path("swapping").c_str(), 0))
        return false;
    if (!::MoveFileExW(path("other").c_str(), path("shared").c_str(), 0)) {
        ::MoveFileExW(path("swapping").c_str(), path("shared").c_str(), 0);
        return false;
    }
    return ::MoveFileExW(path("swapping").c_str(), path("other").c_str(), 0) != 0;
}

const std::vector<Doing>& Doings()
{
    static const std::vector<Doing> doings = {
        {"writes its own version in place", true, false,
         [](const SharedScene& scene) {
             return WriteAsAnother(scene.track, scene.theirs, TRUNCATE_EXISTING);
         }},
        {"replaces it by its own version", true, false,
         [](const SharedScene& scene) {
             const QString their = scene.dir.filePath(QStringLiteral("shared/their.tmp"));
             const bool moved = WriteAsAnother(their, scene.theirs, CREATE_NEW) &&
                                ::MoveFileExW(Wide(their).c_str(), Wide(scene.track).c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
             ::DeleteFileW(Wide(their).c_str());
             return moved;
         }},
        {"hard-links it elsewhere", false, false,
         [](const SharedScene& scene) {
             return ::CreateHardLinkW(
                        Wide(scene.dir.filePath(QStringLiteral("away/x.rcd"))).c_str(),
                        Wide(scene.track).c_str(), nullptr) != 0;
         }},
        {"puts a link at the name", false, true,
         [](const SharedScene& scene) {
             return OnHost(QStringLiteral("cd '%1' && { mv shared/t.rcd moved.rcd; "
                                          "ln -s '%1/other/t.rcd' shared/t.rcd; }")
                               .arg(HostPath(scene.dir.path())));
         }},
        {"swaps a folder of the path for a link", false, true,
         [](const SharedScene& scene) {
             return OnHost(QStringLiteral("cd '%1' && mv shared moved && ln -s '%1/other' shared")
                               .arg(HostPath(scene.dir.path())));
         }},
        {"puts another user's link at the name", false, true,
         [](const SharedScene& scene) {
             return OnHost(QStringLiteral("cd '%1' && { mv shared/t.rcd moved.rcd; "
                                          "ln -s '%1/other/t.rcd' shared/t.rcd; "
                                          "chown -h nobody shared/t.rcd; }")
                               .arg(HostPath(scene.dir.path())));
         }},
        {"swaps the folder with another between two calls", false, true, SwapFolders, SwapFolders},
        {"removes it and makes its own (unlink, then create)", true, false,
         [](const SharedScene& scene) {
             // Wine removes what a host link leads to, not the link.
             if (scene.way.linked && UnderWine())
                 return false;
             return ::DeleteFileW(Wide(scene.track).c_str()) &&
                    WriteAsAnother(scene.track, scene.theirs, CREATE_NEW);
         }},
        {"puts a folder at the name", false, true,
         [](const SharedScene& scene) {
             return OnHost(QStringLiteral("cd '%1' && { mv shared/t.rcd moved.rcd; "
                                          "mkdir shared/t.rcd; }")
                               .arg(HostPath(scene.dir.path())));
         }},
    };
    return doings;
}

// What is wrong after a save that reported `outcome` while another program
// did `doing` (and managed to when `done`); empty when nothing.
std::string Fault(const SharedScene& scene, const Doing& doing, bool done, const QString& outcome)
{
    std::string fault;
    const auto note = [&](const std::string& what) { fault += (fault.empty() ? "" : "; ") + what; };
    const auto holds = [&](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
    };
    const bool saved = outcome == QStringLiteral("saved");
    if (!holds(scene.other, scene.old))
        note("wrote the other file of the same name");
    // Theirs may come after the save is done: then it replaces the new bytes.
    if (done && doing.theirs && !holds(scene.track, scene.theirs))
        note("their version is lost");
    // The file the user meant, wherever the other program moved it.
    // Through a link, the file it leads to, whatever became of the link.
    const QString meant = QFileInfo::exists(scene.dir.filePath(QStringLiteral("moved.rcd")))
                              ? scene.dir.filePath(QStringLiteral("moved.rcd"))
                          : QFileInfo::exists(scene.dir.filePath(QStringLiteral("moved/t.rcd")))
                              ? scene.dir.filePath(QStringLiteral("moved/t.rcd"))
                          : scene.way.linked ? scene.dir.filePath(QStringLiteral("away/real.rcd"))
                                             : scene.track;
    if (saved && !(done && doing.theirs) && !holds(meant, scene.image) &&
        !holds(scene.track, scene.image))
        note("saved, but the new bytes are nowhere");
    QStringList left = scene.Leftovers();
    // Where the name is taken in the moment between the old file stepping
    // aside and the new one taking its place, the old one stays aside.
    const bool keptAside = std::any_of(left.begin(), left.end(), [&](const QString& name) {
        return holds(scene.dir.filePath(name), scene.old);
    });
    if (!(done && doing.theirs) && scene.way.exists && !holds(meant, scene.old) &&
        !holds(meant, scene.image) && !(doing.onHost && keptAside))
        note("the file holds neither the old nor the new bytes");
    if (doing.onHost)
        left.removeIf([](const QString& name) { return name.contains(QStringLiteral("/t.rcd.")); });
    if (!left.isEmpty())
        note("left beside it: " + left.join(u' ').toStdString());
    return fault;
}

TEST_P(EachWay, AnotherProgramActingAtEveryCallNeverLosesAVersionOrMisleadsTheSave)
{
    if (!UnderWine())
        GTEST_SKIP() << "another program's links and folders are made on Wine's host";
    std::vector<std::string> table;
    bool faulty = false;
    {
        for (const auto& doing : Doings()) {
            for (int at = 1;; ++at) {
                const SharedScene scene(way);
                bool done = false;
                bool undone = false;
                const auto then = [&] {
                    if (done && doing.then && !undone)
                        undone = doing.then(scene);
                };
                Interposer interposer(
                    at, 0, [&] { done = doing.act(scene); }, then);
                QString outcome;
                {
                    const platform::WindowsCallsOverride override(interposer.Calls());
                    outcome = scene.Save();
                }
                then();
                if (interposer.Made() < at)
                    break;
                const std::string fault = Fault(scene, doing, done, outcome);
                faulty = faulty || !fault.empty();
                table.push_back(std::string(way.what) + " | " + std::to_string(at) + " " +
                                interposer.Named() + " | " + doing.what +
                                (done ? "" : " (refused)") + " | " + outcome.toStdString() +
                                (fault.empty() ? "" : " | FAULT: " + fault));
            }
        }
    }
    std::string shown;
    for (const auto& row : table)
        shown += row + '\n';
    EXPECT_FALSE(faulty) << "way | call | another program | outcome\n" << shown;
}

TEST(SaveSweep, CopyOfTheOldContentsStaysWhenTheyCannotBePutBack)
{
    const Scene scene(*std::find_if(std::begin(Ways), std::end(Ways), [](const Way& way) {
        return way.name == std::string_view("InPlaceShorter");
    }));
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
    // Named after the track, and found by that name.
    const auto left = platform::LeftOversOf(scene.track);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().OldContents);
    EXPECT_SAME_BYTES(ReadFile(left.front().Path), scene.old);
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
    calls.SetFileInformationByHandle = [&](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                           DWORD size) {
        if (kind == FileRenameInfo) {
            const auto* rename = static_cast<const FILE_RENAME_INFO*>(info);
            names.emplace_back(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        }
        return system.SetFileInformationByHandle(file, kind, info, size);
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

// The calls whose effects a crash can leave on disk: ending the process
// right before each of them, and after the last, gives every state a save
// can be cut short in.
bool ChangesTheDisk(const std::string& name)
{
    return name == "CreateFileW" || name == "WriteFile" || name == "FlushFileBuffers" ||
           name == "SetFileInformationByHandle" || name == "SetSecurityInfo" ||
           name == "DeleteFileW" || name == "CloseHandle";
}

constexpr DWORD EndedThere = 99;

// The half of the sweep below that runs in a process of its own: the save of
// PLUMBRIGHT_SWEEP_CHILD's way in its folder, ended at its call, or, for a
// write that is torn, once half its bytes are in the file, as a power cut
// may leave it.
TEST(SaveSweep, ChildSaveEndedAtACall)
{
    const QStringList given = qEnvironmentVariable("PLUMBRIGHT_SWEEP_CHILD").split(u'|');
    if (given.size() != 4)
        GTEST_SKIP() << "run by the sweep of ended processes";
    const Way& way = Ways[given[0].toUInt()];
    const int at = given[1].toInt();
    const bool torn = given[3] == QStringLiteral("torn");
    const QString track = QDir(given[2]).filePath(QStringLiteral("t.rcd"));
    const QByteArray old = TrackImage(5000, 80, FileBlock);
    const QByteArray image = way.image(old);
    platform::FileStamp stamp;
    platform::FileRoute route = platform::RouteOf(track).value_or(platform::FileRoute{});
    if (way.exists) {
        platform::InputFile file(track);
        stamp = file.Stamp();
        route = file.Route();
    }
    const platform::ExpectedFile expected{
        stamp, [old](QIODevice& now) { return now.readAll() == old; }, {}};
    Interposer interposer(at, 0, [] { TerminateProcess(GetCurrentProcess(), EndedThere); });
    platform::WindowsCalls calls = interposer.Calls();
    calls.WriteFile = [&, counted = calls.WriteFile](HANDLE file, LPCVOID data, DWORD size,
                                                     LPDWORD done, LPOVERLAPPED where) {
        if (torn && interposer.Made() + 1 == at) {
            platform::WindowsCalls::System().WriteFile(file, data, size / 2, done, where);
            TerminateProcess(GetCurrentProcess(), EndedThere);
        }
        return counted(file, data, size, done, where);
    };
    const platform::WindowsCallsOverride override(calls);
    platform::Replacement replacement(track, way.exists ? &expected : nullptr, &route);
    replacement.Write(std::as_bytes(std::span(image.constData(), image.size())));
}

// Runs the half above for the way in folder, ended at call `at`; its exit
// code.
DWORD EndedChild(std::size_t way, int at, bool torn, const QString& folder)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        std::wstring(L"\"") + self + L"\" --gtest_filter=SaveSweep.ChildSaveEndedAtACall";
    const std::wstring given =
        QStringLiteral("%1|%2|%3|%4")
            .arg(way)
            .arg(at)
            .arg(folder, torn ? QStringLiteral("torn") : QStringLiteral("before"))
            .toStdWString();
    SetEnvironmentVariableW(L"PLUMBRIGHT_SWEEP_CHILD", given.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"PLUMBRIGHT_SWEEP_CHILD", nullptr);
    if (!started)
        return GetLastError();
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code))
        code = WAIT_TIMEOUT;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST_P(EachWay, ProcessEndedAtEveryCallLeavesTheOldOrTheNewFileAndNamesWhatIsLeft)
{
    // The calls of the whole save, in order, from one that runs to its end;
    // each write is also torn halfway.
    std::vector<std::pair<int, bool>> ends;
    {
        const Scene scene(way);
        if (const std::string why = scene.Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        std::vector<std::string> names;
        Interposer interposer(0, [&](int, const std::string& name, int) {
            names.push_back(name);
            return false;
        });
        {
            const platform::WindowsCallsOverride override(interposer.Calls());
            ASSERT_EQ(scene.Save(), QStringLiteral("saved"));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (ChangesTheDisk(names[i]))
                ends.emplace_back(static_cast<int>(i + 1), false);
            if (names[i] == "WriteFile")
                ends.emplace_back(static_cast<int>(i + 1), true);
        }
        ends.emplace_back(static_cast<int>(names.size() + 1), false);
    }
    // A write of a few bytes at one offset, kept in memory to put back, is
    // not claimed to be whole after a power cut.
    const Scene model(way);
    const bool fewBytes = [&] {
        if (model.old.size() != model.image.size())
            return false;
        qsizetype first = 0;
        qsizetype end = model.old.size();
        while (first < end && model.old[first] == model.image[first])
            ++first;
        while (end > first && model.old[end - 1] == model.image[end - 1])
            --end;
        return end - first <= 512;
    }();
    std::vector<std::string> table;
    bool faulty = false;
    for (const auto& [at, torn] : ends) {
        const Scene scene(way);
        const DWORD code = EndedChild(GetParam(), at, torn, scene.dir.path());
        std::string fault;
        const auto note = [&](const std::string& what) {
            fault += (fault.empty() ? "" : "; ") + what;
        };
        if (code != EndedThere && code != 0)
            note("the child failed, exit code " + std::to_string(code));
        const bool there = QFileInfo::exists(scene.track);
        const QByteArray now = there ? ReadFile(scene.track) : QByteArray();
        // What is left beside the track is found by its name, and where the
        // track is torn, a copy holds its old contents.
        auto left = platform::LeftOversOf(scene.track);
        // Cut short between its two renames, a save through a link leaves
        // the link leading nowhere for a moment: what is left is then found
        // beside the file it led to.
        if (way.linked && !QFileInfo::exists(scene.track))
            left = platform::LeftOversOf(scene.real);
        QStringList unnamed =
            Entries(scene.dir.path()) + Entries(scene.dir.filePath(QStringLiteral("other")));
        unnamed.removeAll(QStringLiteral("other"));
        unnamed.removeAll(QStringLiteral("t.rcd"));
        for (const QString& kept : scene.OthersEntries())
            unnamed.removeAll(kept);
        for (const auto& leftOver : left)
            unnamed.removeAll(QFileInfo(leftOver.Path).fileName());
        if (!unnamed.isEmpty())
            note("left beside it unnamed: " + unnamed.join(u' ').toStdString());
        const bool copied = std::any_of(left.begin(), left.end(), [&](const auto& leftOver) {
            return leftOver.OldContents && ReadFile(leftOver.Path) == scene.old;
        });
        // A copy is told of as the old contents only once it holds them all.
        for (const auto& leftOver : left)
            if (leftOver.OldContents && ReadFile(leftOver.Path) != scene.old)
                note("named as the old contents, but holds other bytes: " +
                     QFileInfo(leftOver.Path).fileName().toStdString());
        if (there && now != scene.old && now != scene.image && !copied && !(torn && fewBytes))
            note("torn, and no copy of its old contents");
        if (!there && way.exists && !copied)
            note("gone, and no copy of its old contents");
        if (code == 0 && now != scene.image)
            note("the save ended, but the file does not hold the new bytes");
        if (way.hardLinked && there && ReadFile(scene.second) != now)
            note("its other name holds other bytes");
        faulty = faulty || !fault.empty();
        QStringList shown;
        for (const auto& leftOver : left)
            shown.push_back(QFileInfo(leftOver.Path).fileName());
        table.push_back(std::to_string(at) + " | " +
                        (code != EndedThere ? "ran out"
                         : torn             ? "torn"
                                            : "ended") +
                        " | " +
                        (now == scene.old     ? "old"
                         : now == scene.image ? "new"
                                              : "other") +
                        " | " + shown.join(u' ').toStdString() +
                        (fault.empty() ? "" : " | FAULT: " + fault));
    }
    std::string shown;
    for (const auto& row : table)
        shown += row + '\n';
    EXPECT_FALSE(faulty) << way.what << ": ended before call | how | file | left\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Ways, EachWay, testing::Range<std::size_t>(0, std::size(Ways)),
                         [](const testing::TestParamInfo<std::size_t>& way) {
                             return std::string(Ways[way.param].name);
                         });

} // namespace
} // namespace fixture
