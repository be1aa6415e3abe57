/*
 * Passes problems to the one global warning system and its signals to the main window. create()
 * has to come first: until then add() and remove() drop their calls silently, and follow()
 * connects nothing and does not try again later.
 */
#include "services-manager/problemlist.h"

#include "services-manager/mainwindow.h"

#include "corvane/client/warningsystem.h"

namespace selkor {
namespace ProblemList {

void create(QObject* parent)
{
    corvane::warning_system = new corvane::WarningSystem(parent);
}

void add(int kind, const QString& shortText, const QString& longText, const QString& tooltip)
{
    if (corvane::warning_system)
        corvane::warning_system->addProblem(kind, shortText, longText, tooltip);
}

void remove(int kind)
{
    if (corvane::warning_system)
        corvane::warning_system->removeProblem(kind);
}

void follow(MainWindow* window)
{
    if (!corvane::warning_system)
        return;
    // The window is the context object, so Qt cuts the connection when it is destroyed and the
    // captured pointer is not used afterwards.
    QObject::connect(corvane::warning_system, &corvane::WarningSystem::topProblem, window,
                     [window](int kind, QString s, QString l) { window->topProblemChanged(kind, s, l); });
    QObject::connect(corvane::warning_system, &corvane::WarningSystem::problemRemoved, window,
                     [window](int kind, QString s, QString l) { window->problemResolved(kind, s, l); });
}

} // namespace ProblemList
} // namespace selkor
