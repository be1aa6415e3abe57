/*
 * Gives a plain panel its place; its size is fixed at 360 x 78.
 */
#include "services-manager/plugins/plugin.h"

plugin::plugin(int x, int y, QWidget* parent)
    : QWidget(parent)
{
    setPosition(x, y);
}

void plugin::setPosition(int x, int y)
{
    setGeometry(x, y, PanelWidth, PanelHeight);
}
