#include "services-manager/problemlist.h"

#include "services-manager/mainwindow.h"

#if __has_include("corvane/warningsystem.h")
#include "corvane/warningsystem.h"
#define SELKOR_HAVE_WARNING_SYSTEM 1
#endif

namespace selkor {
namespace ProblemList {

#ifdef SELKOR_HAVE_WARNING_SYSTEM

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
    QObject::connect(corvane::warning_system, &corvane::WarningSystem::topProblem, window,
                     [window](int kind, QString s, QString l) { window->topProblemChanged(kind, s, l); });
    QObject::connect(corvane::warning_system, &corvane::WarningSystem::problemRemoved, window,
                     [window](int kind, QString s, QString l) { window->problemResolved(kind, s, l); });
}

#else

void create(QObject*) {}
void add(int, const QString&, const QString&, const QString&) {}
void remove(int) {}
void follow(MainWindow*) {}

#endif

} // namespace ProblemList
} // namespace selkor
