#ifndef MYGEOMETERY_H
#define MYGEOMETERY_H

#include <QDialog>

// The dialog base of the completion popup's window.
class MyGeometery : public QDialog {
    Q_OBJECT
public:
    MyGeometery(QWidget* parent, Qt::WindowFlags flags);
};

#endif
