/*
 * Builds an Arial font sized in pixels, optionally bold.
 */
#include "arialfont.h"

namespace corvane {

QFont arialFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace corvane
