#ifndef SELKOR_PROBLEMLIST_H
#define SELKOR_PROBLEMLIST_H

#include <QString>

class QObject;
class MainWindow;

namespace selkor {

// The services manager's one problem list (the shared warning system), as the
// message thread feeds it and the main window follows it.
namespace ProblemList {
const int ConnectionInterrupted = 3;
const int InvalidLogin = 5;
// Added by the account check when the daemon did not answer at all.
const int ValidationTimedOut = 6;

void create(QObject* parent);
void add(int kind, const QString& shortText, const QString& longText, const QString& tooltip);
void remove(int kind);
// The window's topProblemChanged and problemResolved follow the list.
void follow(MainWindow* window);
} // namespace ProblemList

} // namespace selkor

#endif
