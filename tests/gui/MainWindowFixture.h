#pragma once

#include "About.h"
#include "MAIN.h"
#include "ModalAnswers.h"
#include "Shape.h"
#include "TrackFixture.h"

#include <QAction>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <array>
#include <gtest/gtest.h>
#include <memory>

namespace gui {

// The colours the sample track files carry: rail, spine, support.
inline constexpr TColor SampleRail = 0x0000FF;
inline constexpr TColor SampleSpine = 0x00FF00;
inline constexpr TColor SampleSupport = 0xFF0000;

std::array<TTrackColor, 3> SampleBlock();

// Answers that choose, cancel or confirm in Qt's own dialogs.
std::function<void(QFileDialog*)> ChooseFile(const QString& path);
std::function<void(QFileDialog*)> CancelFile();
// The filter list of Qt's file dialog as the user reads it.
QStringList ShownFilters(QFileDialog* dialog);
std::function<void(QColorDialog*)> ChooseColor(const QColor& color);
std::function<void(QColorDialog*)> CancelColor();
// Checks a message box exactly and presses its only button with Enter.
std::function<void(QMessageBox*)> ExpectBox(const QString& caption, QMessageBox::Icon icon,
                                            const QString& text);
std::function<void(QMessageBox*)> ConfirmOverwrite();
// The application's error report: the application title, the error icon, the text.
std::function<void(QMessageBox*)> ExpectReport(const QString& text);

// A fresh, shown main window with its About box and a folder of its own.
class MainWindowTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T> T* Child(const char* name) const
    {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    platform::TShape* Shape(const char* name) const { return Child<platform::TShape>(name); }
    QAction* Action(const char* name) const { return Child<QAction>(name); }
    QToolButton* Button(const char* name) const { return Child<QToolButton>(name); }

    // A track file of the given size with the sample colours in its block.
    QString WriteTrack(const QString& name, std::int64_t size = 4096,
                       const std::array<TTrackColor, 3>& block = SampleBlock());

    // Presses a mouse button on a shape and lets it go once the dialog it
    // opened has been answered, so no button stays down for the next test.
    void Press(const char* shape, Qt::MouseButton button, QPoint where = {});

    // Opens a file through the tool-bar button and the real open dialog.
    void OpenThroughDialog(const QString& path);

    // Caption, status line, Save and drawing after the named sample file opened.
    void ExpectOpened(const QString& name) const;

    // Fill colours of rails, spine and support as painted.
    void ExpectPainted(const QColor& rail, const QColor& spine, const QColor& support) const;

    // In the system's own notation, as the program shows and reports paths.
    QString PathOf(const QString& name) const
    {
        return QDir::toNativeSeparators(dir.filePath(name));
    }

    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
};

} // namespace gui
