#pragma once

#include <QColor>
#include <QString>

// The setting "screenshot_selectedcolor": red, green and blue in decimal joined by
// commas. Whatever the stored text, only the parsed numbers are used onwards.
namespace ColorSetting {

// 0 for a missing or unreadable part, each clamped to 0..255; opaque. Invalid for an
// empty text.
QColor parse(const QString& text);
QString format(const QColor& color);
// The stored colour, invalid when none is stored.
QColor load();
void store(const QColor& color);

} // namespace ColorSetting
