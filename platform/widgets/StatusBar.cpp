/*
 * Builds a status bar around one label, which itself holds the text that SimpleText and
 * SetSimpleText read and write.
 */
#include "StatusBar.h"

#include "Contrast.h"

#include <QLabel>

namespace platform {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), field_(new QLabel(this))
{
    field_->setObjectName(QStringLiteral("SimpleText"));
    field_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field_->setLineWidth(1);
    field_->setIndent(2);
    // Text with angle brackets appears as written instead of being taken for rich text.
    field_->setTextFormat(Qt::PlainText);
    field_->setMinimumWidth(0);
    // The label's width hint is ignored, so a long text cannot force the window wider.
    field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Black text, on a background that keeps it readable under any theme.
    KeepTextColor(this, Qt::black);
    setAutoFillBackground(true);
    addWidget(field_, 1);
    setSizeGripEnabled(true);
    setContentsMargins(0, 0, 0, 0);
}

QString TStatusBar::SimpleText() const
{
    return field_->text();
}

void TStatusBar::SetSimpleText(const QString& text)
{
    field_->setText(text);
}

} // namespace platform
