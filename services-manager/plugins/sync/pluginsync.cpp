/*
 * Shows a fixed title and the text "Not Available" in grey; the labels are children of the panel
 * and are deleted with it.
 */
#include "services-manager/plugins/sync/pluginsync.h"

#include <QLabel>

plugin_sync::plugin_sync(int x, int y, QWidget* parent)
    : plugin(x, y, parent)
{
    auto* title = new QLabel(tr("Sync:"), this);
    title->setGeometry(15, 7, 45, 17);
    title->setStyleSheet(QStringLiteral("font-size:     16px;font-weight:   bold;border: none;color:         gray;"));
    auto* state = new QLabel(tr("Not Available"), this);
    state->setGeometry(15, 39, 275, 15);
    state->setStyleSheet(QStringLiteral("font-size:     20px;border: none;color:         gray;"));
    // Puts the panel above the siblings that already exist, such as a background it lies on.
    raise();
    show();
}
