#pragma once

#include <QString>

class QObject;
class QWidget;

namespace platform {

// A hint is "short|long": the short part is the tool-tip, the long part the
// status line. Without a '|' both are the whole text.
QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);

// The "hint" property a control carries in its form.
QString HintOf(const QObject* object);

// The hint that applies over a control: the first non-empty one from the
// control up through its parents.
QString EffectiveHint(const QWidget* widget);

// Gives every control under root the short part of its hint as tool-tip.
void ApplyHintToolTips(QWidget* root);

} // namespace platform
