/*
 * Converts between TColor and text. A TColor keeps red in the low byte and blue in the third, the
 * reverse of #RRGGBB, so both directions swap the outer bytes. Parsing reads a text that starts
 * with '#' as hexadecimal and looks up any other in a sorted table of names, and both ways end in
 * FromRgb. A text that fits neither gives an empty optional, not a default colour.
 */
#include "ColourText.h"

#include <QLatin1StringView>
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// One row of the name table. Rgb is 0xRRGGBB with red highest, and turns into a TColor only in
// FromRgb.
struct NamedColour
{
    // In lower case, since the lookup compares it with a lowered text. The rows must stay in
    // ascending order of this name, or the binary search misses some of them.
    QLatin1StringView Name;
    std::uint32_t Rgb;
};

// The SVG colour names, as Qt's parser knows them, sorted; "transparent",
// which Qt also takes, is no colour a track can hold.
constexpr NamedColour SvgColours[] = {
    {QLatin1StringView("aliceblue"), 0xF0F8FF},
    {QLatin1StringView("antiquewhite"), 0xFAEBD7},
    {QLatin1StringView("aqua"), 0x00FFFF},
    {QLatin1StringView("aquamarine"), 0x7FFFD4},
    {QLatin1StringView("azure"), 0xF0FFFF},
    {QLatin1StringView("beige"), 0xF5F5DC},
    {QLatin1StringView("bisque"), 0xFFE4C4},
    {QLatin1StringView("black"), 0x000000},
    {QLatin1StringView("blanchedalmond"), 0xFFEBCD},
    {QLatin1StringView("blue"), 0x0000FF},
    {QLatin1StringView("blueviolet"), 0x8A2BE2},
    {QLatin1StringView("brown"), 0xA52A2A},
    {QLatin1StringView("burlywood"), 0xDEB887},
    {QLatin1StringView("cadetblue"), 0x5F9EA0},
    {QLatin1StringView("chartreuse"), 0x7FFF00},
    {QLatin1StringView("chocolate"), 0xD2691E},
    {QLatin1StringView("coral"), 0xFF7F50},
    {QLatin1StringView("cornflowerblue"), 0x6495ED},
    {QLatin1StringView("cornsilk"), 0xFFF8DC},
    {QLatin1StringView("crimson"), 0xDC143C},
    {QLatin1StringView("cyan"), 0x00FFFF},
    {QLatin1StringView("darkblue"), 0x00008B},
    {QLatin1StringView("darkcyan"), 0x008B8B},
    {QLatin1StringView("darkgoldenrod"), 0xB8860B},
    {QLatin1StringView("darkgray"), 0xA9A9A9},
    {QLatin1StringView("darkgreen"), 0x006400},
    {QLatin1StringView("darkgrey"), 0xA9A9A9},
    {QLatin1StringView("darkkhaki"), 0xBDB76B},
    {QLatin1StringView("darkmagenta"), 0x8B008B},
    {QLatin1StringView("darkolivegreen"), 0x556B2F},
    {QLatin1StringView("darkorange"), 0xFF8C00},
    {QLatin1StringView("darkorchid"), 0x9932CC},
    {QLatin1StringView("darkred"), 0x8B0000},
    {QLatin1StringView("darksalmon"), 0xE9967A},
    {QLatin1StringView("darkseagreen"), 0x8FBC8F},
    {QLatin1StringView("darkslateblue"), 0x483D8B},
    {QLatin1StringView("darkslategray"), 0x2F4F4F},
    {QLatin1StringView("darkslategrey"), 0x2F4F4F},
    {QLatin1StringView("darkturquoise"), 0x00CED1},
    {QLatin1StringView("darkviolet"), 0x9400D3},
    {QLatin1StringView("deeppink"), 0xFF1493},
    {QLatin1StringView("deepskyblue"), 0x00BFFF},
    {QLatin1StringView("dimgray"), 0x696969},
    {QLatin1StringView("dimgrey"), 0x696969},
    {QLatin1StringView("dodgerblue"), 0x1E90FF},
    {QLatin1StringView("firebrick"), 0xB22222},
    {QLatin1StringView("floralwhite"), 0xFFFAF0},
    {QLatin1StringView("forestgreen"), 0x228B22},
    {QLatin1StringView("fuchsia"), 0xFF00FF},
    {QLatin1StringView("gainsboro"), 0xDCDCDC},
    {QLatin1StringView("ghostwhite"), 0xF8F8FF},
    {QLatin1StringView("gold"), 0xFFD700},
    {QLatin1StringView("goldenrod"), 0xDAA520},
    {QLatin1StringView("gray"), 0x808080},
    {QLatin1StringView("green"), 0x008000},
    {QLatin1StringView("greenyellow"), 0xADFF2F},
    {QLatin1StringView("grey"), 0x808080},
    {QLatin1StringView("honeydew"), 0xF0FFF0},
    {QLatin1StringView("hotpink"), 0xFF69B4},
    {QLatin1StringView("indianred"), 0xCD5C5C},
    {QLatin1StringView("indigo"), 0x4B0082},
    {QLatin1StringView("ivory"), 0xFFFFF0},
    {QLatin1StringView("khaki"), 0xF0E68C},
    {QLatin1StringView("lavender"), 0xE6E6FA},
    {QLatin1StringView("lavenderblush"), 0xFFF0F5},
    {QLatin1StringView("lawngreen"), 0x7CFC00},
    {QLatin1StringView("lemonchiffon"), 0xFFFACD},
    {QLatin1StringView("lightblue"), 0xADD8E6},
    {QLatin1StringView("lightcoral"), 0xF08080},
    {QLatin1StringView("lightcyan"), 0xE0FFFF},
    {QLatin1StringView("lightgoldenrodyellow"), 0xFAFAD2},
    {QLatin1StringView("lightgray"), 0xD3D3D3},
    {QLatin1StringView("lightgreen"), 0x90EE90},
    {QLatin1StringView("lightgrey"), 0xD3D3D3},
    {QLatin1StringView("lightpink"), 0xFFB6C1},
    {QLatin1StringView("lightsalmon"), 0xFFA07A},
    {QLatin1StringView("lightseagreen"), 0x20B2AA},
    {QLatin1StringView("lightskyblue"), 0x87CEFA},
    {QLatin1StringView("lightslategray"), 0x778899},
    {QLatin1StringView("lightslategrey"), 0x778899},
    {QLatin1StringView("lightsteelblue"), 0xB0C4DE},
    {QLatin1StringView("lightyellow"), 0xFFFFE0},
    {QLatin1StringView("lime"), 0x00FF00},
    {QLatin1StringView("limegreen"), 0x32CD32},
    {QLatin1StringView("linen"), 0xFAF0E6},
    {QLatin1StringView("magenta"), 0xFF00FF},
    {QLatin1StringView("maroon"), 0x800000},
    {QLatin1StringView("mediumaquamarine"), 0x66CDAA},
    {QLatin1StringView("mediumblue"), 0x0000CD},
    {QLatin1StringView("mediumorchid"), 0xBA55D3},
    {QLatin1StringView("mediumpurple"), 0x9370DB},
    {QLatin1StringView("mediumseagreen"), 0x3CB371},
    {QLatin1StringView("mediumslateblue"), 0x7B68EE},
    {QLatin1StringView("mediumspringgreen"), 0x00FA9A},
    {QLatin1StringView("mediumturquoise"), 0x48D1CC},
    {QLatin1StringView("mediumvioletred"), 0xC71585},
    {QLatin1StringView("midnightblue"), 0x191970},
    {QLatin1StringView("mintcream"), 0xF5FFFA},
    {QLatin1StringView("mistyrose"), 0xFFE4E1},
    {QLatin1StringView("moccasin"), 0xFFE4B5},
    {QLatin1StringView("navajowhite"), 0xFFDEAD},
    {QLatin1StringView("navy"), 0x000080},
    {QLatin1StringView("oldlace"), 0xFDF5E6},
    {QLatin1StringView("olive"), 0x808000},
    {QLatin1StringView("olivedrab"), 0x6B8E23},
    {QLatin1StringView("orange"), 0xFFA500},
    {QLatin1StringView("orangered"), 0xFF4500},
    {QLatin1StringView("orchid"), 0xDA70D6},
    {QLatin1StringView("palegoldenrod"), 0xEEE8AA},
    {QLatin1StringView("palegreen"), 0x98FB98},
    {QLatin1StringView("paleturquoise"), 0xAFEEEE},
    {QLatin1StringView("palevioletred"), 0xDB7093},
    {QLatin1StringView("papayawhip"), 0xFFEFD5},
    {QLatin1StringView("peachpuff"), 0xFFDAB9},
    {QLatin1StringView("peru"), 0xCD853F},
    {QLatin1StringView("pink"), 0xFFC0CB},
    {QLatin1StringView("plum"), 0xDDA0DD},
    {QLatin1StringView("powderblue"), 0xB0E0E6},
    {QLatin1StringView("purple"), 0x800080},
    {QLatin1StringView("red"), 0xFF0000},
    {QLatin1StringView("rosybrown"), 0xBC8F8F},
    {QLatin1StringView("royalblue"), 0x4169E1},
    {QLatin1StringView("saddlebrown"), 0x8B4513},
    {QLatin1StringView("salmon"), 0xFA8072},
    {QLatin1StringView("sandybrown"), 0xF4A460},
    {QLatin1StringView("seagreen"), 0x2E8B57},
    {QLatin1StringView("seashell"), 0xFFF5EE},
    {QLatin1StringView("sienna"), 0xA0522D},
    {QLatin1StringView("silver"), 0xC0C0C0},
    {QLatin1StringView("skyblue"), 0x87CEEB},
    {QLatin1StringView("slateblue"), 0x6A5ACD},
    {QLatin1StringView("slategray"), 0x708090},
    {QLatin1StringView("slategrey"), 0x708090},
    {QLatin1StringView("snow"), 0xFFFAFA},
    {QLatin1StringView("springgreen"), 0x00FF7F},
    {QLatin1StringView("steelblue"), 0x4682B4},
    {QLatin1StringView("tan"), 0xD2B48C},
    {QLatin1StringView("teal"), 0x008080},
    {QLatin1StringView("thistle"), 0xD8BFD8},
    {QLatin1StringView("tomato"), 0xFF6347},
    {QLatin1StringView("turquoise"), 0x40E0D0},
    {QLatin1StringView("violet"), 0xEE82EE},
    {QLatin1StringView("wheat"), 0xF5DEB3},
    {QLatin1StringView("white"), 0xFFFFFF},
    {QLatin1StringView("whitesmoke"), 0xF5F5F5},
    {QLatin1StringView("yellow"), 0xFFFF00},
    {QLatin1StringView("yellowgreen"), 0x9ACD32},
};

// Swaps the red and blue bytes and leaves green in place: 0x1F8A3C becomes 0x3C8A1F. The value
// must fit in 24 bits, as the part shifted down is not masked; the length checks in
// ParseColourText and the table's values see to that.
TColor FromRgb(std::uint32_t rgb)
{
    return static_cast<TColor>(((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | (rgb >> 16));
}

// Only ASCII hexadecimal digits: toUInt would also take a sign or blanks.
std::optional<std::uint32_t> Hexadecimal(QStringView digits)
{
    // An empty text gives 0, and beyond eight digits the first ones are shifted out, so the caller
    // has to check the length.
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        std::uint32_t digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        // Each digit moves the earlier ones up by four bits: "1F" goes from 1 to 0x1F, that is 31.
        value = (value << 4) | digit;
    }
    return value;
}

} // namespace

// Puts red on top again and prints the three low bytes, so 0x3C8A1F gives "#1F8A3C". Whatever the
// highest byte holds is masked off and does not show in the text.
QString ColourText(TColor color)
{
    const auto bits = static_cast<std::uint32_t>(color);
    const std::uint32_t rgb = ((bits & 0xFFu) << 16) | (bits & 0xFF00u) | ((bits >> 16) & 0xFFu);
    // The width of 6 with '0' as filler keeps leading zeros: pure blue would otherwise come out as
    // "#FF", which ParseColourText refuses. arg writes the digits in lower case, hence toUpper.
    return u'#' + QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

// The first character settles the branch: a faulty text after '#' is not tried as a name. Blanks
// are not trimmed, so " teal" is refused, and so is an empty text, which equals no name in the
// table.
std::optional<TColor> ParseColourText(QStringView text)
{
    if (text.startsWith(u'#')) {
        const auto digits = Hexadecimal(text.mid(1));
        if (!digits)
            return std::nullopt;
        // The size counts the '#', so 7 means #RRGGBB and 4 means #RGB. Other sizes are refused
        // even when every digit is good; "#" alone, for one, has passed Hexadecimal as 0.
        if (text.size() == 7)
            return FromRgb(*digits);
        if (text.size() == 4) {
            // Multiplying a digit by 0x11 writes it twice: #1AF gives 0x11, 0xAA and 0xFF, the
            // same as #11AAFF. The product is at most 0xFF, so no channel spills into the next.
            const std::uint32_t r = (*digits >> 8) & 0xFu;
            const std::uint32_t g = (*digits >> 4) & 0xFu;
            const std::uint32_t b = *digits & 0xFu;
            return FromRgb((r * 0x11u) << 16 | (g * 0x11u) << 8 | b * 0x11u);
        }
        return std::nullopt;
    }
    // ASCII only: lowered, the Kelvin sign would read as a 'k'.
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; }))
        return std::nullopt;
    // "Teal" and "TEAL" are both looked up as "teal".
    const QString name = text.toString().toLower();
    const auto found = std::lower_bound(
        std::begin(SvgColours), std::end(SvgColours), name,
        [](const NamedColour& colour, const QString& wanted) { return colour.Name < wanted; });
    // lower_bound stops at the first name not less than the wanted one, which may be a mere
    // neighbour: "grex" lands on "grey". A text that sorts after "yellowgreen" lands on the end,
    // which must not be dereferenced, so that test comes first.
    if (found == std::end(SvgColours) || found->Name != name)
        return std::nullopt;
    return FromRgb(found->Rgb);
}
