/*
 * Tests the file dialogs on two levels. Tables of inputs and results pin down the string functions
 * that read filter captions, widen their patterns and undo an added extension. The fixture's tests
 * then open the real dialogs from the main window's actions and work on their inner widgets, found
 * by object name, inside queued answers. Such an answer must close its dialog, or the action that
 * opened it would not return.
 */
#include "FileDialog.h"

#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "Wait.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace gui {
namespace {

// The last pair of brackets holds the patterns, so "(old)" is passed over. A caption without
// brackets is itself the list, and several spaces separate like one.
TEST(FileDialogPathTest, FilterPatternsAreWhatTheSystemDialogFilters)
{
    const struct
    {
        const char* Filter;
        QStringList Patterns;
    } cases[] = {
        {"Ultra Coaster 3D track files (*.rcd)", {"*.rcd"}},
        {"All Files (*.*)", {"*.*"}},
        {"Images (*.png  *.jpg)", {"*.png", "*.jpg"}},
        {"Tracks (old) (*.rcd)", {"*.rcd"}},
        {"*.rcd *.bak", {"*.rcd", "*.bak"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FilterPatterns(QString::fromLatin1(c.Filter)), c.Patterns) << c.Filter;
}

// The extension comes off only if what remains is the name as typed, with or without its folder.
// "loop.txt.rcd" typed as "loop.txt" loses ".rcd", but typed in full, or after typing nothing or
// another name, the path stays as returned.
TEST(FileDialogPathTest, ExtensionTheDialogAddedIsTakenOff)
{
    const struct
    {
        const char* Returned;
        const char* Typed;
        const char* Chosen;
    } cases[] = {
        {R"(C:\t\loop.txt.rcd)", "loop.txt", R"(C:\t\loop.txt)"},
        {R"(C:\t\loop.txt.rcd)", R"(C:\t\loop.txt)", R"(C:\t\loop.txt)"},
        {R"(C:\t\good.rcd)", "good", R"(C:\t\good)"},
        {R"(C:\t\loop.txt.rcd)", "loop.txt.rcd", R"(C:\t\loop.txt.rcd)"},
        {R"(C:\t\loop.rcd)", "other", R"(C:\t\loop.rcd)"},
        {R"(C:\t\loop.rcd)", "", R"(C:\t\loop.rcd)"},
        // Only a whole extension counts as added.
        {R"(C:\t\loop2.rcd)", "loop", R"(C:\t\loop2.rcd)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WithoutAddedExtension(QString::fromLatin1(c.Returned),
                                                  QString::fromLatin1(c.Typed),
                                                  platform::PathSyntax::Windows),
                  QString::fromLatin1(c.Chosen))
            << c.Returned << " typed " << c.Typed;
}

// Each pattern gets a twin that spells every letter in both cases, so *.rcd also finds B.RCD where
// case matters. *.* turns into *, because on Windows it also matches names without a dot.
TEST(FileDialogFilterTest, PatternsMatchAsWindowsMatchesThem)
{
    const struct
    {
        const char* Caption;
        const char* Matching;
    } cases[] = {
        {"Ultra Coaster 3D track files (*.rcd)",
         "Ultra Coaster 3D track files (*.rcd *.[rR][cC][dD])"},
        {"All Files (*.*)", "All Files (*)"},
        {"Two (*.a *.*)", "Two (*.a *.[aA] *)"},
        {"No patterns", "No patterns"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::MatchingFilter(QString::fromUtf8(c.Caption)),
                  QString::fromUtf8(c.Matching))
            << c.Caption;
    }
}

class FileDialogTest : public MainWindowTest
{
protected:
    // The names the dialog lists in the test's folder, once it has read it.
    static QStringList Listed(QFileDialog* dialog, int atLeast)
    {
        auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // ASSERT_NE works only in functions returning void, so a missing view is recorded here and
        // an empty list returned.
        EXPECT_NE(view, nullptr);
        QStringList shown;
        if (!view)
            return shown;
        // The dialog reads the folder in the background, so the rows are read again until there
        // are enough. If the wait runs out, the short list is returned and fails the caller's
        // comparison.
        WaitFor([&] {
            shown.clear();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                shown << view->model()->index(row, 0, root).data().toString();
            return shown.size() >= atLeast;
        });
        // Ignoring case puts B.RCD between a.rcd and c.Rcd, so the expected order does not depend
        // on the view's own sorting.
        shown.sort(Qt::CaseInsensitive);
        return shown;
    }

    static void UseFilter(QFileDialog* dialog, int index)
    {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Setting the index in code does not emit the activated signals, which stand for a choice
        // by the user, so they are emitted by hand.
        types->setCurrentIndex(index);
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    }
};

TEST_F(FileDialogTest, SaveFiltersShowTrackFilesInAnyCaseAndAllFilesShowsEveryName)
{
    for (const char* name : {"a.rcd", "B.RCD", "c.Rcd", "d.txt", "track"})
        WriteTrack(QString::fromLatin1(name), 100);
    // This is the sixth file in the folder: four of the six are track files in some mix of cases,
    // and the other two show up only under the second filter.
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    ModalAnswers answers;
    answers.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(Listed(dialog, 4), QStringList({"a.rcd", "B.RCD", "c.Rcd", "loop.rcd"}));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("loop.rcd"));
        UseFilter(dialog, 1);
        EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("All Files (*.*)"));
        // Waiting for six names matters here: the four from the first filter are still listed
        // until the view catches up.
        EXPECT_EQ(Listed(dialog, 6),
                  QStringList({"a.rcd", "B.RCD", "c.Rcd", "d.txt", "loop.rcd", "track"}));
        // Qt would put the filter's "extension" on the typed name: loop.*
        EXPECT_EQ(name->text(), QStringLiteral("loop.rcd"));
        dialog->reject();
    });
    Action("SaveItem")->trigger();
}

TEST_F(FileDialogTest, NameFieldIsPlainAndNoPopupOutlivesTheDialog)
{
    WriteTrack(QStringLiteral("loop.rcd"));
    ModalAnswers answers;
    answers.Then<QFileDialog>([&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->completer(), nullptr);
        // With a completer, these letters could bring up a list offering loop.rcd.
        QTest::keyClicks(name, QStringLiteral("lo"));
        // A popup of the dialog's own, up as it closes.
        auto* menu = new QMenu(dialog);
        menu->addAction(QStringLiteral("item"));
        menu->popup(dialog->mapToGlobal(QPoint(10, 10)));
        // The menu must really be up before the dialog is rejected, or the test would not cover
        // closing with a popup open.
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        dialog->reject();
    });
    Action("OpenItem")->trigger();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The pointer's hint works again at once.
    QTest::mouseMove(Shape("Spine"), Shape("Spine")->rect().center());
    // A popup left behind would keep grabbing the mouse, and the hint would not reach the status
    // line.
    EXPECT_TRUE(
        WaitFor([this] { return form->StatusText() == QStringLiteral("Change Spine Color"); }));
}

} // namespace
} // namespace gui
