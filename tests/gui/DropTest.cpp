/*
 * Sends handmade drag and drop events to the main window and checks what it opens, reports and
 * refuses. Drop() plays a whole gesture and then runs the calls the window has queued for itself,
 * so a test can look at the result as soon as it returns. A single local file goes through the
 * same checks and error boxes as one picked in the open dialog. Other data is turned down at the
 * drag or the drop, with no dialog.
 */
#include "MainWindowFixture.h"
#include "QtPrinters.h"
#include "ScreenColor.h"
#include "Wait.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace gui {
namespace {

class DropTest : public MainWindowTest
{
protected:
    // Drags the data over the window and drops it; true when it was taken.
    bool Drop(const QMimeData& data)
    {
        const QPoint where = form->rect().center();
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        // A window that refuses the drag never gets a drop, so the gesture ends here.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &drop);
        // The window opens what was dropped once the drop is over: now.
        QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
        // Tells whether the window took the data, not whether the file could be loaded: a wrong
        // extension or a missing file still gives true.
        return drop.isAccepted();
    }

    // The events keep only a pointer to the data, so it must outlive Drop(). In Drop(*Files(...))
    // the temporary lives until the whole expression is done.
    static std::unique_ptr<QMimeData> Files(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }
};

TEST_F(DropTest, OneDroppedFileOpensAsIfChosen)
{
    form->SetStatusText(QStringLiteral("old message"));
    const QString path = WriteTrack(QStringLiteral("loop.rcd"));
    EXPECT_TRUE(Drop(*Files({path})));
    ExpectOpened(QStringLiteral("loop.rcd"));

    // The open dialog then starts where the dropped file lies.
    ModalAnswers answers;
    answers.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path()));
        dialog->reject();
    });
    Action("OpenItem")->trigger();
}

TEST_F(DropTest, DroppedFileIsCheckedAndLoadedLikeAChosenOne)
{
    // A track that is already open gives the two failures below something they must leave
    // unchanged.
    const QString first = WriteTrack(QStringLiteral("first.rcd"));
    ASSERT_TRUE(Drop(*Files({first})));
    const QString wrong = WriteTrack(QStringLiteral("notes.txt"));
    const QString missing = PathOf(QStringLiteral("gone.rcd"));
    {
        ModalAnswers answers;
        answers.Then<QMessageBox>(ExpectBox(QStringLiteral("Error"), QMessageBox::Critical,
                                            QStringLiteral("Unrecognized file extension")));
        EXPECT_TRUE(Drop(*Files({wrong})));
        EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
    }
    {
        ModalAnswers answers;
        answers.Then<QMessageBox>(
            ExpectReport(QStringLiteral("Cannot open file ") + missing + u'.'));
        // The name has the right extension, so with the file certainly absent the report comes
        // from opening it and not from the extension check.
        QFile::remove(missing);
        EXPECT_TRUE(Drop(*Files({missing})));
        EXPECT_TRUE(WaitFor([&] { return answers.Done(); }));
    }
    EXPECT_EQ(Track.CurrentFile, first);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright - first.rcd"));
    EXPECT_EQ(form->StatusText(), QString());
}

TEST_F(DropTest, RefusesEverythingButOneLocalFileWithoutAWord)
{
    // Both files exist with the right extension, so a refusal can come only from their number or
    // from the form of the data.
    const QString a = WriteTrack(QStringLiteral("a.rcd"));
    const QString b = WriteTrack(QStringLiteral("b.rcd"));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/track.rcd"))});
    auto text = std::make_unique<QMimeData>();
    text->setText(a);
    // Local, but it would name a file wherever the program was started from.
    auto relative = std::make_unique<QMimeData>();
    relative->setUrls({QUrl(QStringLiteral("file:a.rcd"))});
    const std::unique_ptr<QMimeData> refused[] = {Files({a, b}), std::move(remote), std::move(text),
                                                  std::move(relative),
                                                  std::make_unique<QMimeData>()};
    // No answer is queued, because none of these refusals may bring up a dialog.
    ModalAnswers noDialogs;
    for (const auto& data : refused)
        EXPECT_FALSE(Drop(*data));
    EXPECT_EQ(Track.CurrentFile, QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Plumbright"));
}

} // namespace
} // namespace gui
