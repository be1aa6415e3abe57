/*
 * Passes its parent and window flags straight on to QDialog.
 */
#include "mygeometery.h"

MyGeometery::MyGeometery(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}
