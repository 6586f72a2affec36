#include "MAIN.h"

#include "About.h"
#include "Application.h"
#include "Caption.h"
#include "Contrast.h"
#include "ErrorReport.h"
#include "Fonts.h"
#include "FormFonts.h"
#include "Hints.h"
#include "InitialDirectory.h"
#include "Labels.h"
#include "MessageBoxes.h"
#include "NoSettings.h"
#include "PathPieces.h"
#include "PlatformErrors.h"
#include "Screen.h"
#include "ScreenColor.h"
#include "ToolIcons.h"
#include "TrackSave.h"
#include "ui_MAIN.h"

#include <QColorDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMimeData>
#include <QUrl>
#include <optional>
#include <vector>

TrackDocument Track;
TMainForm* MainForm = nullptr;

namespace {

const QString Caption = QStringLiteral("Plumbright");
const QString CaptionPrefix = QStringLiteral("Plumbright - ");
const QString TrackExtension = QStringLiteral(".rcd");
// Where the game keeps its tracks, and the open dialog starts.
const QString TrackFolder = QStringLiteral(R"(E:\UC3D\coasters)");

// The path of a file handed over from outside, or nothing for what is no file.
QString HandedFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // "file:a.rcd" is local too, but would open relative to wherever the
    // program happened to start.
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path))
        return {};
    return QDir::toNativeSeparators(path);
}

QString LeftOverText(const QString& track, const std::vector<platform::LeftOver>& left)
{
    const auto copyOf = [](const platform::LeftOver& one) {
        return QDir::toNativeSeparators(one.Path);
    };
    if (left.size() == 1) {
        if (left.front().OldContents)
            return QStringLiteral("A save of %1 did not finish.\n%2 holds %1 as it was before that "
                                  "save; %1 itself may be incomplete.")
                .arg(track, copyOf(left.front()));
        return QStringLiteral("A save of %1 did not finish.\n%2 holds what it was writing, "
                              "perhaps incomplete; %1 itself was not changed by it.")
            .arg(track, copyOf(left.front()));
    }
    // All in one box, and few enough lines to fit on the screen.
    constexpr std::size_t Listed = 10;
    QString text = QStringLiteral("Saves of %1 did not finish.").arg(track);
    bool oldContents = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        oldContents = oldContents || left[i].OldContents;
        if (i >= Listed)
            continue;
        text += u'\n' + (left[i].OldContents
                             ? QStringLiteral("%1 holds %2 as it was before one of them.")
                                   .arg(copyOf(left[i]), track)
                             : QStringLiteral("%1 holds what one of them was writing, perhaps "
                                              "incomplete.")
                                   .arg(copyOf(left[i])));
    }
    if (left.size() > Listed)
        text +=
            QStringLiteral("\n%1 more files like these are beside it.").arg(left.size() - Listed);
    return text + u'\n' +
           (oldContents ? QStringLiteral("%1 itself may be incomplete.")
                        : QStringLiteral("%1 itself was not changed by them."))
               .arg(track);
}

// The track as the status line and the questions name it: where the name
// leads through a link, with the file it leads to.
QString Shown(const QString& path, const std::optional<platform::FileRoute>& route)
{
    QString name = platform::FileNamePart(path);
    if (!route || !route->ThroughLink)
        return name;
    return QStringLiteral("%1 (leads to %2)").arg(name, QDir::toNativeSeparators(route->Target));
}

// "loop.rcd loaded", or "loop.rcd loaded from" the file a link led to.
QString StatusOf(const QString& done, const QString& linked)
{
    QString text = platform::FileNamePart(Track.CurrentFile) + u' ' + done;
    if (const auto& route = Track.CurrentFileRoute; route && route->ThroughLink)
        text += u' ' + linked + u' ' + QDir::toNativeSeparators(route->Target);
    return text;
}

// A save's question as the user reads it.
QString QuestionText(const SaveQuestion& question)
{
    const QString name = Shown(question.Path, question.Route);
    const QString target = question.Route ? QDir::toNativeSeparators(question.Route->Target) : name;
    switch (question.What) {
    case SaveQuestion::Exists:
        return QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name);
    case SaveQuestion::Changed:
        return QStringLiteral("%1 has changed since it was opened.\n").arg(name) +
               (question.CanMerge
                    ? QStringLiteral("Do you want to put the new colors into it as it is now?\n"
                                     "Replace puts the track as it was opened, with the new "
                                     "colors, in its place.")
                    : QStringLiteral("Do you want to replace it?"));
    case SaveQuestion::LeadsElsewhere:
        return QStringLiteral("%1 now leads to %2.\nDo you want to save it there?")
            .arg(platform::FileNamePart(question.Path), target);
    case SaveQuestion::OtherFolder:
        return QStringLiteral("%1 is now in another folder at the same path, %2.\n"
                              "Do you want to save it there?")
            .arg(name, QDir::toNativeSeparators(QFileInfo(target).absolutePath()));
    }
    return {};
}

// Asks the save's question; on Yes tells the save so. Yes to a changed file
// keeps the other program's work, and so is the careless answer there alone.
bool Agreed(QWidget* parent, TrackSave& save, const SaveQuestion& question)
{
    const QString text = QuestionText(question);
    if (question.What == SaveQuestion::Changed && question.CanMerge) {
        const platform::Choice choice =
            platform::AskYesOtherCancel(parent, text, QStringLiteral("&Replace"));
        if (choice != platform::Choice::Cancel)
            save.Agree(question, choice == platform::Choice::Yes ? ChangedAnswer::Merge
                                                                 : ChangedAnswer::Replace);
        return choice != platform::Choice::Cancel;
    }
    const bool yes = question.What == SaveQuestion::Exists ? platform::AskReplace(parent, text)
                                                           : platform::AskYesNo(parent, text);
    if (yes)
        save.Agree(question, ChangedAnswer::Replace);
    return yes;
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TMainForm>())
{
    // The form definitions' roots keep the designer's default names: setupUi's
    // parameter is named after the root and would hide the global otherwise.
    setObjectName(QStringLiteral("MainForm"));
    ui_->setupUi(this);
    MainForm = this;

    platform::SetFormFont(ui_->ClientArea, SystemFont(), 13);
    platform::SetFormFont(ui_->StatusBar, MsSansSerifFont(), 11);
    platform::ApplyHintToolTips(this);
    platform::KeepOutlinesReadable(ui_->ClientArea, {ui_->LeftRail, ui_->RightRail, ui_->Spine,
                                                     ui_->Support, ui_->Panel1, ui_->Panel2});
    openDirectory_ = platform::InitialDirectory(TrackFolder, QDir::homePath());
    ui_->LeftRail->SetAccessibleLabel(QStringLiteral("Rail colour"));
    ui_->RightRail->SetAccessibleLabel(QStringLiteral("Rail colour"));
    ui_->Spine->SetAccessibleLabel(QStringLiteral("Spine colour"));
    ui_->Support->SetAccessibleLabel(QStringLiteral("Support colour"));
    for (platform::TShape* shape : {ui_->LeftRail, ui_->RightRail, ui_->Spine, ui_->Support})
        shape->setAccessibleDescription(platform::LongHint(platform::HintOf(shape)));
    for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3})
        platform::FitLabelToText(label);
    ui_->OpenBtn->setIcon(OpenFolderIcon());
    ui_->SaveBtn->setIcon(FloppyDiskIcon());
    ui_->ExitBtn->setIcon(OpenDoorIcon());

    ConnectHandlers();
    FormCreate();

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    platform::CentreOnScreen(this);
    ui_->SpeedPanel->setFocus();
}

TMainForm::~TMainForm()
{
    platform::DeleteDialogs({openDialog_, saveDialog_, colorDialog_});
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::ConnectHandlers()
{
    using platform::Guarded;
    connect(ui_->OpenItem, &QAction::triggered, this, Guarded(this, [this] { OpenItemClick(); }));
    connect(ui_->OpenBtn, &QToolButton::clicked, this, Guarded(this, [this] { OpenItemClick(); }));
    connect(ui_->SaveItem, &QAction::triggered, this, Guarded(this, [this] { SaveItemClick(); }));
    connect(ui_->SaveBtn, &QToolButton::clicked, this, Guarded(this, [this] { SaveItemClick(); }));
    connect(ui_->ExitItem, &QAction::triggered, this, Guarded(this, [this] { ExitItemClick(); }));
    connect(ui_->ExitBtn, &QToolButton::clicked, this, Guarded(this, [this] { ExitItemClick(); }));
    connect(ui_->About1, &QAction::triggered, this, Guarded(this, [this] { About1Click(); }));
    // Space, Enter and screen readers press a part as the mouse does.
    auto pickWith = [this](platform::TShape* part, void (TMainForm::*handler)()) {
        const auto pick = Guarded(this, [this, handler] { (this->*handler)(); });
        connect(part, &platform::TShape::MouseDown, this, pick);
        connect(part, &platform::TShape::Activated, this, pick);
    };
    pickWith(ui_->LeftRail, &TMainForm::LeftRailMouseDown);
    // The right rail carries the same hint and shows the same colour.
    pickWith(ui_->RightRail, &TMainForm::LeftRailMouseDown);
    pickWith(ui_->Spine, &TMainForm::SpineMouseDown);
    pickWith(ui_->Support, &TMainForm::SupportMouseDown);
    // The system's file-open event hands a file over as a drop does.
    if (platform::TApplication* application = platform::TApplication::Instance())
        connect(application, &platform::TApplication::FileOpenRequested, this,
                [this](const QUrl& file) {
                    const QString path = HandedFile(file);
                    if (!path.isEmpty())
                        OpenFromOutside(path);
                });
}

void TMainForm::FormCreate()
{
    auto* application = platform::TApplication::Instance();
    connect(application, &platform::TApplication::HintChanged, this,
            platform::Guarded(this, [this] { ShowHint(); }));
    application->TrackMenuHints(ui_->MainMenu);
    platform::SetCaption(this, Caption);
    SetStatusText(QString());
    Track = TrackDocument();
}

void TMainForm::FormDestroy()
{
    Track.TrackStream.Clear();
}

bool TMainForm::event(QEvent* event)
{
    // The status line follows the application's hint alone; Qt's status tips
    // would clear a command's message whenever the pointer left a control.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

QString TMainForm::StatusText() const
{
    return ui_->StatusBar->SimpleText();
}

void TMainForm::SetStatusText(const QString& text)
{
    ui_->StatusBar->SetSimpleText(text);
}

void TMainForm::ShowHint()
{
    SetStatusText(platform::TApplication::Instance()->Hint());
}

platform::TFileDialog* TMainForm::FileDialog(platform::TFileDialog*& dialog, const QString& name,
                                             QFileDialog::AcceptMode mode,
                                             const QStringList& filters)
{
    if (!dialog) {
        dialog = platform::NewDialog<platform::TFileDialog>(this, mode, filters);
        dialog->setObjectName(name);
    }
    return dialog;
}

platform::TFileDialog* TMainForm::OpenDialog()
{
    return FileDialog(openDialog_, QStringLiteral("OpenDialog"), QFileDialog::AcceptOpen,
                      {QStringLiteral("Ultra Coaster 3D track files (*.rcd)")});
}

platform::TFileDialog* TMainForm::SaveDialog()
{
    return FileDialog(saveDialog_, QStringLiteral("SaveDialog"), QFileDialog::AcceptSave,
                      {QStringLiteral("Ultra Coaster 3D track files (*.rcd)"),
                       QStringLiteral("All Files (*.*)")});
}

QColorDialog* TMainForm::ColorDialog()
{
    if (!colorDialog_) {
        colorDialog_ = platform::NewDialog<QColorDialog>(this);
        colorDialog_->setObjectName(QStringLiteral("ColorDialog"));
    }
    return colorDialog_;
}

void TMainForm::OpenItemClick()
{
    SetStatusText(QString());
    const QString chosen = platform::ChooseFile(OpenDialog(), openDirectory_, openName_);
    if (chosen.isEmpty())
        return;
    OpenChosenFile(chosen);
}

void TMainForm::OpenChosenFile(const QString& chosen)
{
    openDirectory_ = platform::DirectoryPart(chosen);
    openName_ = platform::FileNamePart(chosen);
    if (!platform::HasTrackExtension(chosen)) {
        platform::ShowErrorMessage(this, QStringLiteral("Unrecognized file extension"));
        return;
    }
    LoadTrack(Track, chosen);
    const QString name = platform::FileNamePart(Track.CurrentFile);
    platform::SetCaption(this, CaptionPrefix + name);
    SetStatusText(StatusOf(QStringLiteral("loaded"), QStringLiteral("from")));
    ui_->SaveBtn->setEnabled(true);
    ui_->SaveItem->setEnabled(true);
    // A block that cannot be converted is reported as any error is; the
    // drawing then still shows exactly the colours that Save would write.
    platform::Guard(this, [] { ReadColorBlock(Track); });
    PaintTrack();
    // A save that never finished left a file beside the track: the player
    // hears of it before saving over the track again.
    if (const auto left = platform::LeftOversOf(Track.CurrentFile); !left.empty())
        platform::ShowMessage(this, LeftOverText(name, left));
}

void TMainForm::PaintTrack()
{
    ui_->Spine->SetBrushColor(ToQColor(Track.SpineColor));
    ui_->Support->SetBrushColor(ToQColor(Track.SupportColor));
    ui_->LeftRail->SetBrushColor(ToQColor(Track.RailColor));
    ui_->RightRail->SetBrushColor(ToQColor(Track.RailColor));
}

namespace {

// The one local file being dragged, or nothing.
QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return {};
    return HandedFile(urls.first());
}

} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QString dropped = DroppedFile(event->mimeData());
    if (dropped.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFromOutside(dropped);
}

void TMainForm::OpenFromOutside(const QString& path)
{
    // Queued: a message box must not hold the program a file was dropped
    // from, and one given at start-up opens over the shown window.
    QMetaObject::invokeMethod(this,
                              platform::Guarded(this,
                                                [this, path] {
                                                    SetStatusText(QString());
                                                    OpenChosenFile(path);
                                                }),
                              Qt::QueuedConnection);
}

void TMainForm::SaveItemClick()
{
    platform::TFileDialog* dialog = SaveDialog();
    const QString name = platform::FileNamePart(Track.CurrentFile);
    // The dialog gets no default suffix: a system dialog adds it even to a name
    // with another extension (loop.txt becomes loop.txt.rcd), which the check
    // below could then no longer refuse. Completing the name is this command's.
    QString chosen =
        platform::ChooseFile(dialog, platform::DirectoryPart(Track.CurrentFile),
                             name.left(name.size() - platform::ExtensionPart(name).size()));
    if (chosen.isEmpty())
        return;
    if (platform::ExtensionPart(chosen).isEmpty())
        chosen += TrackExtension;
    if (!platform::HasTrackExtension(chosen)) {
        platform::ShowMessage(this, QStringLiteral("File must have rcd extension to save."));
        return;
    }
    // The dialog vetted the name it returned; the one written may differ.
    if (!platform::SaveFolderExists(this, chosen))
        return;
    // The colours go into the image once nothing is left to ask before writing.
    TrackSave save(Track, chosen, dialog->CheckedPath(), WriteColorBlock);
    while (const auto question = save.SaveOrAsk()) {
        if (!Agreed(this, save, *question))
            return;
    }
    platform::SetCaption(this, CaptionPrefix + platform::FileNamePart(Track.CurrentFile));
    SetStatusText(StatusOf(QStringLiteral("saved"), QStringLiteral("to")));
}

void TMainForm::ExitItemClick()
{
    close();
}

void TMainForm::About1Click()
{
    if (AboutBox)
        AboutBox->exec();
}

bool TMainForm::PickColor(TColor& color)
{
    QColorDialog* dialog = ColorDialog();
    dialog->setCurrentColor(ToQColor(color));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    color = FromQColor(dialog->selectedColor());
    return true;
}

void ChangeRailColor()
{
    if (MainForm->PickColor(Track.RailColor)) {
        MainForm->ui_->LeftRail->SetBrushColor(ToQColor(Track.RailColor));
        MainForm->ui_->RightRail->SetBrushColor(ToQColor(Track.RailColor));
    }
}

void TMainForm::LeftRailMouseDown()
{
    ChangeRailColor();
}

void TMainForm::SpineMouseDown()
{
    if (PickColor(Track.SpineColor))
        ui_->Spine->SetBrushColor(ToQColor(Track.SpineColor));
}

void TMainForm::SupportMouseDown()
{
    if (PickColor(Track.SupportColor))
        ui_->Support->SetBrushColor(ToQColor(Track.SupportColor));
}
