/*
 * Passes the parent to QMainWindow and adds nothing else.
 */
#include "mainwindow.h"

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
}
