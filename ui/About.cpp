#include "About.h"

#include "Contrast.h"
#include "Fonts.h"
#include "FormFonts.h"
#include "Labels.h"
#include "ProgramIcon.h"
#include "Screen.h"
#include "ui_About.h"

#include <QKeyEvent>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(nullptr)
{
    // Not the form definition's root name, which setupUi's parameter takes.
    setObjectName(QStringLiteral("AboutBox"));
    AboutBox = this;
    setFixedSize(298, 209);
}

void TAboutBox::setVisible(bool visible)
{
    // The box exists from start-up, but its contents are built when it is
    // first shown: a start-up cost that nobody sees otherwise.
    if (visible && !ui_)
        Build();
    QDialog::setVisible(visible);
}

void TAboutBox::Build()
{
    ui_ = std::make_unique<Ui::TAboutBox>();
    ui_->setupUi(this);
    platform::SetFormFont(this, MsSansSerifFont(), 11);
    platform::SetFormFont(ui_->ProductName, MsSansSerifFont(), 13, true);
    platform::KeepTextColor(this, Qt::black);
    for (QLabel* label : {ui_->ProductName, ui_->Version, ui_->Copyright})
        platform::FitLabelToText(label);
    connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // OK is the default button, not a cancel button: Esc leaves the box open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // Decoded on first showing, not while the program starts, and again
    // when the box comes up on a screen of another scale.
    const QPixmap shown = ui_->ProgramIcon->pixmap();
    if (shown.isNull() || shown.devicePixelRatio() != devicePixelRatioF())
        ui_->ProgramIcon->setPixmap(ProgramIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
    platform::CentreOnScreen(this);
    ui_->OKButton->setFocus();
    QDialog::showEvent(event);
}
