#ifndef CORVANE_SERVICEHOST_H
#define CORVANE_SERVICEHOST_H

#include <QString>

namespace corvane {

// The one place that decides which of the service's web hosts a program
// talks to. The host names come from the deployment file; the environment
// from the settings "upload_server" and "update_server" (0 live, 1 dev,
// 2 devtest). Callers add the scheme and the path.

// 1 the development host, 2 the test host, anything else the production host.
QString serviceHost(int environment);
// The host chosen by "upload_server".
QString uploadServerHost();
// The host chosen by "update_server".
QString updateServerHost();

} // namespace corvane

#endif
