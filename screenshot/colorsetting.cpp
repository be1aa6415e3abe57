/*
 * Converts the selected screenshot colour to and from "red,green,blue" text in the settings
 * registry.
 */
#include "screenshot/colorsetting.h"

#include "corvane/settings/registry.h"

#include <QStringList>
#include <algorithm>

namespace ColorSetting {

QColor parse(const QString& text)
{
    if (text.isEmpty())
        return QColor();
    const QStringList parts = text.split(QLatin1Char(','));
    int rgb[3] = { 0, 0, 0 };
    // Missing or unreadable parts become 0 and others are clamped: "300,x" gives (255, 0, 0).
    // Parts after the third are ignored.
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts.at(i).trimmed().toInt(&ok, 10);
        rgb[i] = ok ? std::clamp(v, 0, 255) : 0;
    }
    return QColor(rgb[0], rgb[1], rgb[2], 255);
}

QString format(const QColor& color)
{
    // Alpha is dropped, so a translucent colour loads back opaque.
    return QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue());
}

QColor load()
{
    return parse(corvane::registry().get_screenshot_selectedcolor());
}

void store(const QColor& color)
{
    corvane::registry().set_screenshot_selectedcolor(format(color));
}

} // namespace ColorSetting
