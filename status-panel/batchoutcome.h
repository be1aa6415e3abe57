#ifndef BATCHOUTCOME_H
#define BATCHOUTCOME_H

#include "corvane/draxle/fileuploadlist.h"

#include <QString>

// What a completion popup says under its count when not every file of the
// batch reached the account: that the batch was canceled, how many files
// failed, and why when they all failed for one reason. Empty when nothing
// failed and nothing was canceled.
namespace BatchOutcome {

QString text(int failed, int canceled, const Draxle::FileUploadList& files);

// The same without the reason, for a popup too small to hold it.
QString shortText(int failed, int canceled);

} // namespace BatchOutcome

#endif
