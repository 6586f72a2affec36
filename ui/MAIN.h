#pragma once

#include "FileDialog.h"
#include "TrackDocument.h"

#include <QMainWindow>
#include <memory>

class QColorDialog;

namespace Ui {
class TMainForm;
}

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Made on first use and kept for the window's life: start-up stays as
    // quick as a bare window, and each dialog keeps its folder and choices.
    platform::TFileDialog* OpenDialog();
    platform::TFileDialog* SaveDialog();
    QColorDialog* ColorDialog();

    QString StatusText() const;
    void SetStatusText(const QString& text);

    void OpenItemClick();
    void SaveItemClick();
    void ExitItemClick();
    void About1Click();
    void LeftRailMouseDown();
    void SpineMouseDown();
    void SupportMouseDown();
    void ShowHint();

    // Opens a file handed over from outside the window (a drop, the command
    // line, the system's file-open event) as Open does with a chosen one, once
    // the current event is over.
    void OpenFromOutside(const QString& path);

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void ConnectHandlers();

    // Everything Open does once a path was chosen, whether in the open dialog
    // or by dropping a file on the window.
    void OpenChosenFile(const QString& chosen);
    // Fills the track parts with the document's colours.
    void PaintTrack();

    platform::TFileDialog* FileDialog(platform::TFileDialog*& dialog, const QString& name,
                                      QFileDialog::AcceptMode mode, const QStringList& filters);

    // Shows the colour dialog on color; true when the user chose one.
    bool PickColor(TColor& color);

    friend void ChangeRailColor();

    std::unique_ptr<Ui::TMainForm> ui_;
    platform::TFileDialog* openDialog_ = nullptr;
    // Where the open dialog starts next, kept even before it first exists.
    QString openDirectory_;
    QString openName_;
    platform::TFileDialog* saveDialog_ = nullptr;
    QColorDialog* colorDialog_ = nullptr;
};

// The one track document of the run. FormCreate starts it afresh and
// FormDestroy frees its image.
extern TrackDocument Track;

// The main window while it exists.
extern TMainForm* MainForm;

void ChangeRailColor();
