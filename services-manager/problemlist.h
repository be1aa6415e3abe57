#ifndef SELKOR_PROBLEMLIST_H
#define SELKOR_PROBLEMLIST_H

#include "corvane/warningsystem.h"

namespace selkor {

// The services manager's one problem list, made by the start-up; null before.
inline corvane::WarningSystem* problemList()
{
    return corvane::warning_system;
}

} // namespace selkor

#endif
