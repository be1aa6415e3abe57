#include "services-manager/selkorstartup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return selkor::runServicesManager(app, selkor::StartupParts());
}
