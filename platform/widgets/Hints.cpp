/*
 * Splits hint texts at their '|' and finds the hint for a widget, reading the "hint" property
 * through HintOf in each case.
 */
#include "Hints.h"

#include <QVariant>
#include <QWidget>

namespace platform {

QString ShortHint(const QString& hint)
{
    // The first '|' divides: "a|b|c" gives "a" here and "b|c" in LongHint.
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString HintOf(const QObject* object)
{
    return object ? object->property("hint").toString() : QString();
}

QString EffectiveHint(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        QString hint = HintOf(widget);
        if (!hint.isEmpty())
            return hint;
        // A dialog's parent is the window that owns it, so without this stop it would show that
        // window's hint.
        if (widget->isWindow())
            break;
    }
    return {};
}

void ApplyHintToolTips(QWidget* root)
{
    auto apply = [](QWidget* widget) {
        const QString tip = ShortHint(HintOf(widget));
        // A control without a short part keeps the tool-tip it has.
        if (!tip.isEmpty())
            widget->setToolTip(tip);
    };
    apply(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        apply(child);
}

} // namespace platform
