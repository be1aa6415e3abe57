#include "traydrop.h"

#include <QDropEvent>

namespace traydrop {

void showFeatureUnavailable()
{
}

void chooseFolderAndUpload(QDropEvent* event)
{
    event->ignore();
}

void upload(QDropEvent* event)
{
    event->ignore();
}

} // namespace traydrop
