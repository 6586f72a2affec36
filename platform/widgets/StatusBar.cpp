#include "StatusBar.h"

#include <QLabel>

namespace platform {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), field_(new QLabel(this))
{
    field_->setObjectName(QStringLiteral("SimpleText"));
    field_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field_->setLineWidth(1);
    field_->setIndent(2);
    field_->setTextFormat(Qt::PlainText);
    field_->setMinimumWidth(0);
    field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette black = field_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    field_->setPalette(black);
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
