#pragma once

#include <QString>

// How a screenshot's file is named.
namespace SaveName {

// File systems take names of up to 255 bytes; a longer typed name is cut.
constexpr int MaxLeafBytes = 255;

// "scrn-" and the seconds since the epoch in lower-case hexadecimal.
QString defaultName(qint64 msecsSinceEpoch);

// The name the toolbar offers: the typed text when there is one, else the default;
// blanks simplified; ".png" appended unless it already ends so (case-sensitive).
QString fileName(const QString& typed, bool dirty, const QString& defaultName);

// Only the last part of a typed name, for a file in a folder the program chose:
// no folder separators, never "." or "..", never empty ("screenshot.png" then),
// and no longer than a file name may be (maxBytes in the file system's encoding).
QString safeLeafName(const QString& name, int maxBytes = MaxLeafBytes);

// The leaf cut, before its ".png" suffix, until it takes at most maxBytes in the
// file system's encoding; whole characters only.
QString fitLeaf(const QString& leaf, int maxBytes = MaxLeafBytes);

// The same path with its last part cut to what its folder takes.
QString fitPath(const QString& path);

// The folder the save dialog opens in.
QString picturesFolder();

// ".png" appended unless the name ends so.
QString withPngSuffix(const QString& name);

} // namespace SaveName
