#include "MainWindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace gui {
namespace {

using ColorDialogTextTest = MainWindowTest;

// How far a colour is from another, as the eye roughly sees it.
int Distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The columns of a field's picture that hold a pixel nearer the text colour
// than the background, from the first to the last.
int InkWidth(QLineEdit* field)
{
    const QImage image = field->grab().toImage();
    const QColor text = field->palette().color(QPalette::Text);
    const QColor base = field->palette().color(QPalette::Base);
    const qreal ratio = image.devicePixelRatio();
    const QRect inside(QPoint(0, 0), field->contentsRect().size() * ratio);
    int first = -1;
    int last = -1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const QColor shown = image.pixelColor(x, y);
            if (Distance(shown, text) < Distance(shown, base)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : qRound((last - first + 1) / ratio);
}

// The numbers and the HTML name are drawn, not only held: with a font that
// draws nothing the fields look empty although their values are right.
TEST_F(ColorDialogTextTest, EveryFieldShowsItsNumber)
{
    ModalAnswers answers;
    answers.Then<QColorDialog>([](QColorDialog* dialog) {
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        int fields = 0;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            QWidget* buddy = label->buddy();
            if (!buddy || !buddy->isVisible())
                continue;
            auto* field = qobject_cast<QLineEdit*>(buddy);
            if (auto* spin = qobject_cast<QSpinBox*>(buddy))
                field = spin->findChild<QLineEdit*>();
            if (!field)
                continue;
            SCOPED_TRACE(label->text().toStdString());
            ++fields;
            const QString shown = field->text();
            ASSERT_FALSE(shown.isEmpty());
            const int advance = field->fontMetrics().horizontalAdvance(shown);
            const int ink = InkWidth(field);
            EXPECT_GE(ink, advance / 2) << shown.toStdString() << " is " << advance << " wide";
            EXPECT_LE(ink, advance + 2) << shown.toStdString();
            // And the same field without its text is blank.
            field->clear();
            EXPECT_EQ(InkWidth(field), 0);
            field->setText(shown);
        }
        // Hue, Sat, Val, Red, Green, Blue and HTML.
        EXPECT_EQ(fields, 7);
        CancelColor()(dialog);
    });
    Press("Spine", Qt::LeftButton);
    EXPECT_TRUE(answers.Done());
}

} // namespace
} // namespace gui
