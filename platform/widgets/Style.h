#pragma once

#include <QProxyStyle>

namespace platform {

// Lets disabled menu items be highlighted, so that they show their hints.
class TStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

} // namespace platform
