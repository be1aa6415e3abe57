#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

// Never shown: the parent of the status window and of the completion popups,
// which are windows of their own.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

#endif
