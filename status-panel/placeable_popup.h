#ifndef PLACEABLE_POPUP_H
#define PLACEABLE_POPUP_H

#include "popup.h"

// The popup content as the popup window places it.
class placeable_popup : public popup {
    Q_OBJECT
public:
    placeable_popup(const QString& title, const QString& link, int x, int y, int number, int uploadedCount,
                    corvane::md_upload_origin_t origin, QWidget* parent, double scale);
};

#endif
