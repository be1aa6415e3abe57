#pragma once

#include <QFont>

namespace corvane {

// The suite's dialogs set their texts in Arial at fixed pixel sizes, so they
// look the same whatever the desktop's default font and resolution.
QFont arialFont(int pixelSize, bool bold = false);

} // namespace corvane
