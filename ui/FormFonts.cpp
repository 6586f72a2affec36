/*
 * Names the font faces that the forms hand to SetFormFont.
 */
#include "FormFonts.h"

QStringList SystemFont()
{
    return {QStringLiteral("System")};
}

QStringList MsSansSerifFont()
{
    return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif")};
}
