/*
 * Answers an update check and a change-log request immediately with a failure status, without
 * downloading anything.
 */
#include "services-manager/firstrun/firstrun.h"

namespace selkor {

void UpdateCheck::checkForUpdate(bool /*force*/)
{
    Q_EMIT update_check_status(false, tr("Unable to check for updates."));
}

void UpdateCheck::checkForAutoUpdate(bool /*force*/)
{
}

void UpdateCheck::checkForChangeLog()
{
    // Here true means failure, unlike in update_check_status.
    Q_EMIT changelog_check_status(true, tr("Unable to retrieve the change log."));
}

} // namespace selkor
