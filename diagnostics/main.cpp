#include "tests.h"
#include "textoutput.h"

#include "corvane/runtime/unixsignalhandler.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>

// Ends with status 0 only when every test ran and none failed, so scripts can
// trust the result; the report itself is the same either way.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    corvane::UnixSignalHandler::install();

    TextOutput output;
    Tests tests(&output);
    QTimer::singleShot(0, &tests, &Tests::begin);

    std::fprintf(stderr, "Beginning tests.\n");

    int status = 0;
    try {
        status = app.exec();
    } catch (...) {
        std::cout << "main"
                  << ": Caught unknown exception." << std::endl;
        status = 1;
    }
    if (status == 0 && output.failed())
        status = output.exitStatus();
    return status;
}
