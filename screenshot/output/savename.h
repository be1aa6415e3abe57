#pragma once

#include <QString>

// How a screenshot's file is named.
namespace SaveName {

// "scrn-" and the seconds since the epoch in lower-case hexadecimal.
QString defaultName(qint64 msecsSinceEpoch);

// The name the toolbar offers: the typed text when there is one, else the default;
// blanks simplified; ".png" appended unless it already ends so (case-sensitive).
QString fileName(const QString& typed, bool dirty, const QString& defaultName);

// Only the last part of a typed name, for a file in a folder the program chose:
// no folder separators, never "." or "..", never empty ("screenshot.png" then).
QString safeLeafName(const QString& name);

// The folder the save dialog opens in.
QString picturesFolder();

// ".png" appended unless the name ends so.
QString withPngSuffix(const QString& name);

} // namespace SaveName
