/*
 * Clicks the parts of the track picture, answers the colour dialog and checks that the document's
 * TColor fields, the painted shapes and the saved bytes agree. A pick goes from the mouse press to
 * the dialog and, once accepted, into the matching field of Track and the brush of every shape
 * that shows it; a cancelled one must change neither. Handlers are queued in ModalAnswers before
 * the press, because the checks right after it expect the dialog to be finished. The last two
 * tests look at what follows a dialog: the main window must become active again and take Alt+X.
 */
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "ScreenColor.h"
#include "Wait.h"

#include <QTest>

namespace gui {
namespace {

using ColorPickingTest = MainWindowTest;

// One row of the picking test. Color is a pointer to a member, so that a single loop can read the
// right field with Track.*c.Color, and Repainted names the shapes that must show the new colour,
// which for either rail is both.
struct PickCase
{
    const char* Shape;
    Qt::MouseButton Button;
    TColor TrackDocument::*Color;
    std::vector<const char*> Repainted;
};

TEST_F(ColorPickingTest, AnyButtonOnAPartPicksItsColour)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    const PickCase cases[] = {
        {"LeftRail", Qt::LeftButton, &TrackDocument::RailColor, {"LeftRail", "RightRail"}},
        {"RightRail", Qt::LeftButton, &TrackDocument::RailColor, {"LeftRail", "RightRail"}},
        {"Spine", Qt::MiddleButton, &TrackDocument::SpineColor, {"Spine"}},
        {"Support", Qt::RightButton, &TrackDocument::SupportColor, {"Support"}},
    };
    int shade = 40;
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.Shape);
        // Read before the press, as the pick overwrites the field that the dialog is expected to
        // open on.
        const TColor before = Track.*c.Color;
        // The shade grows by 40 a round, so every pick differs from the one before: first (40,
        // 215, 20), then (80, 175, 40). The second rail thus has to open on the first rail's pick
        // and replace it.
        const QColor chosen(shade, 255 - shade, shade / 2);
        shade += 40;
        {
            ModalAnswers answers;
            answers.Then<QColorDialog>([&](QColorDialog* dialog) {
                // The dialog opens on the current colour, solid colours only.
                EXPECT_EQ(dialog->currentColor(), ToQColor(before));
                EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
                ChooseColor(chosen)(dialog);
            });
            // A corner of the rectangle counts, even outside a circle.
            Press(c.Shape, c.Button, QPoint(1, 1));
        }
        EXPECT_EQ(Track.*c.Color, FromQColor(chosen));
        for (const char* name : c.Repainted)
            EXPECT_EQ(Shape(name)->BrushColor(), chosen) << name;
    }
    // Picking touches neither the image nor the records.
    EXPECT_EQ(Track.RailRGB.Red, ColorToTrackColor(SampleRail).Red);
}

TEST_F(ColorPickingTest, CancelChangesNothing)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    for (const char* shape : {"LeftRail", "Spine", "Support"}) {
        SCOPED_TRACE(shape);
        ModalAnswers answers;
        answers.Then<QColorDialog>([](QColorDialog* dialog) {
            // The dialog holds another colour when it is cancelled, so code that took its current
            // colour regardless of the answer would show up as magenta.
            dialog->setCurrentColor(Qt::magenta);
            CancelColor()(dialog);
        });
        Press(shape, Qt::LeftButton);
    }
    ExpectPainted(ToQColor(SampleRail), ToQColor(SampleSpine), ToQColor(SampleSupport));
    EXPECT_EQ(Track.RailColor, SampleRail);
    EXPECT_EQ(Track.SpineColor, SampleSpine);
    EXPECT_EQ(Track.SupportColor, SampleSupport);
}

TEST_F(ColorPickingTest, WorksBeforeAnyFileStartingFromBlack)
{
    ModalAnswers answers;
    answers.Then<QColorDialog>([](QColorDialog* dialog) {
        EXPECT_EQ(dialog->currentColor(), QColor(Qt::black));
        ChooseColor(QColor(1, 2, 3))(dialog);
    });
    Press("Support", Qt::RightButton);
    EXPECT_EQ(Shape("Support")->BrushColor(), QColor(1, 2, 3));
    // Red is the low byte of a TColor: 3 << 16 | 2 << 8 | 1 gives 0x030201 for the colour (1, 2,
    // 3).
    EXPECT_EQ(Track.SupportColor, 0x030201);
    // A pick alone does not allow saving; with no file open there is nothing to write.
    EXPECT_FALSE(Button("SaveBtn")->isEnabled());
}

TEST_F(ColorPickingTest, OneDialogServesAllPartsForTheWindowsLife)
{
    QColorDialog* first = nullptr;
    for (const char* shape : {"Spine", "Support"}) {
        ModalAnswers answers;
        answers.Then<QColorDialog>([&](QColorDialog* dialog) {
            if (!first)
                first = dialog;
            // The first round only remembers the dialog; the second must meet the same object.
            EXPECT_EQ(dialog, first);
            CancelColor()(dialog);
        });
        Press(shape, Qt::LeftButton);
    }
    EXPECT_EQ(form->findChildren<QColorDialog*>().size(), 1);
}

TEST_F(ColorPickingTest, PickingTheColoursAlreadyThereSavesTheSameBytes)
{
    const QString path = WriteTrack(QStringLiteral("loop.rcd"), 700);
    OpenThroughDialog(path);
    for (const char* shape : {"LeftRail", "Spine", "Support"}) {
        SCOPED_TRACE(shape);
        ModalAnswers answers;
        // Accepts whatever the dialog opened on, which takes the colour from TColor to QColor and
        // back. A value altered on the way would change the saved file.
        answers.Then<QColorDialog>(
            [](QColorDialog* dialog) { ChooseColor(dialog->currentColor())(dialog); });
        Press(shape, Qt::LeftButton);
        EXPECT_TRUE(answers.Done());
    }
    // Saved under another name, so that the original stays on disk to be compared with.
    const QString copy = PathOf(QStringLiteral("copy.rcd"));
    ModalAnswers answers;
    answers.Then<QFileDialog>(ChooseFile(copy));
    Action("SaveItem")->trigger();
    EXPECT_EQ(fixture::ReadFile(copy), fixture::ReadFile(path));
}

TEST_F(ColorPickingTest, AltXEndsAtOnceAfterARealPick)
{
    OpenThroughDialog(WriteTrack(QStringLiteral("loop.rcd")));
    {
        ModalAnswers answers;
        answers.Then<QColorDialog>(ChooseColor(QColor(200, 100, 50)));
        Press("Spine", Qt::LeftButton);
    }
    // The pick of (200, 100, 50) is C8, 64 and 32 in hex, stored with blue first. If it did not
    // arrive, the rest of the test would prove nothing about a real pick.
    ASSERT_EQ(Track.SpineColor, 0x3264C8);
    // The keyboard comes back to the window, with or without a window manager.
    EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == form.get(); }));
    ModalAnswers noDialogs;
    QTest::keyClick(form.get(), Qt::Key_X, Qt::AltModifier);
    // Checked with no wait in between: the window must be gone by the time the key press returns.
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ColorPickingTest, KeyboardComesBackToTheWindowAfterEachDialog)
{
    const QString wrong = WriteTrack(QStringLiteral("loop.txt"));
    // Each case has its answers apart from its start, because they must be queued before Start
    // runs the dialogs.
    const struct
    {
        const char* What;
        std::function<void(ModalAnswers&)> Answer;
        std::function<void()> Start;
    } cases[] = {
        {"colour pick", [](ModalAnswers& answers) { answers.Then<QColorDialog>(CancelColor()); },
         [this] { Press("Support", Qt::LeftButton); }},
        // A box that comes up as the file dialog goes, before anything is active.
        {"refused open",
         [&](ModalAnswers& answers) {
             // The .txt name is refused only after it has been chosen, so the file dialog's answer
             // comes first and the message box's second.
             answers.Then<QFileDialog>(ChooseFile(wrong)).Then<QMessageBox>([](QMessageBox* box) {
                 box->accept();
             });
         },
         [this] { Action("OpenItem")->trigger(); }},
        {"About box",
         [](ModalAnswers& answers) { answers.Then<QDialog>([](QDialog* box) { box->accept(); }); },
         [this] { Action("About1")->trigger(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        {
            ModalAnswers answers;
            c.Answer(answers);
            c.Start();
            EXPECT_TRUE(answers.Done());
        }
        // The window system may activate the form a little after the dialog closes, hence the
        // wait.
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == form.get(); }));
    }
}

} // namespace
} // namespace gui
