#ifndef CORVANE_XMIT_STATUS_H
#define CORVANE_XMIT_STATUS_H

#include <QString>

namespace corvane {

// Display texts of the status panel that depend on nothing but their input.
// Built into the status panel only.
class xmit_status {
public:
    // Shortens a name for display and keeps both ends, so a file name keeps
    // its extension: a text shorter than maxLength - 3 stays as it is;
    // otherwise it becomes its first 10 characters, "..." and at most its
    // last maxLength - 13 characters taken after the 13th.
    QString elide_text(const QString& text, int maxLength) const;

    // The queue's size of a batch: "<n>k" up to 1 MiB, else MiB to one
    // decimal rounded to the nearest tenth ("1.5M", "2.0M").
    static QString queueSizeText(qint64 bytes);

    // The size that the upload-size message names: one decimal in MiB from
    // 1 MiB, in GiB from 1 GiB, empty below 1 MiB.
    static QString fileSizeText(qint64 bytes);

    // Whole percent of part in total, 0 when total is not positive, clamped
    // to 0..100 (a late progress record may count more bytes than the total).
    static qint64 clampedPercent(qint64 part, qint64 total);
};

} // namespace corvane

#endif
