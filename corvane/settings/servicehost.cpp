/*
 * Maps a stored environment number to a host name from the deployment file. Both callers build a
 * temporary registry for each call, so a changed setting takes effect at the next one.
 */
#include "corvane/settings/servicehost.h"

#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"

namespace corvane {

QString serviceHost(int environment)
{
    switch (environment) {
    case deployment::ENV_DEVELOPMENT: return deployment::developmentHost();
    case deployment::ENV_TEST: return deployment::testHost();
    default: return deployment::productionHost();
    }
}

QString uploadServerHost()
{
    return serviceHost(registry().get_upload_server());
}

QString updateServerHost()
{
    return serviceHost(registry().get_update_server());
}

} // namespace corvane
