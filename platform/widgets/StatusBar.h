#pragma once

#include <QStatusBar>

class QLabel;

namespace platform {

// One simple sunken text field over the whole bar, with a size grip. Qt's
// temporary messages (status tips) are kept out: the text changes only
// through SetSimpleText.
class TStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    QString SimpleText() const;
    void SetSimpleText(const QString& text);

private:
    QLabel* field_;
};

} // namespace platform
