#pragma once

#include <QString>

namespace corvane {

// A modal Yes/No question that stays on top of everything. A null text asks
// nothing and gives false; otherwise true only when the user chose Yes.
bool askYesNo(const QString& text);

} // namespace corvane
