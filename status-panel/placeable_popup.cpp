/*
 * Builds and shows the content through the popup base, then moves it to x, y, unscaled.
 */
#include "placeable_popup.h"

placeable_popup::placeable_popup(const QString& title, const QString& link, int x, int y, int number, int uploadedCount,
                                 corvane::md_upload_origin_t origin, QWidget* parent, double scale)
    : popup(title, link, number, uploadedCount, origin, parent, scale)
{
    move(x, y);
}
