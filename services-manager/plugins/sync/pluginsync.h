#ifndef SELKOR_PLUGINSYNC_H
#define SELKOR_PLUGINSYNC_H

#include "services-manager/plugins/plugin.h"

// The "Sync:" panel: the service is not offered yet.
class plugin_sync : public plugin {
    Q_OBJECT
public:
    plugin_sync(int x, int y, QWidget* parent);
};

#endif
