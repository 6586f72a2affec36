/*
 * Converts between the program's colour value, which keeps red in the lowest byte, and #RRGGBB
 * text, which puts red first. Both directions swap the outer bytes and leave green in place.
 */
#include "ColourText.h"

QString ColourText(TColor color)
{
    const auto bits = static_cast<std::uint32_t>(color);
    // 0x0080FF becomes 0xFF8000 and so "#FF8000"; a byte above blue is dropped.
    const std::uint32_t rgb = ((bits & 0xFFu) << 16) | (bits & 0xFF00u) | ((bits >> 16) & 0xFFu);
    return u'#' + QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<TColor> ParseColourText(QStringView text)
{
    if (text.size() != 7 || text.front() != u'#')
        return std::nullopt;
    std::uint32_t rgb = 0;
    for (const QChar c : text.mid(1)) {
        // Only ASCII digits: toUInt would also take a sign or blanks.
        std::uint32_t digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        // Six digits of four bits each fill 24 bits, so nothing overflows.
        rgb = (rgb << 4) | digit;
    }
    return static_cast<TColor>(((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | (rgb >> 16));
}
