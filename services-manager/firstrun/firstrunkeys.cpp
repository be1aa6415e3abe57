/*
 * Sets auto-default on push buttons at any depth below the page.
 */
#include "firstrunkeys.h"

#include <QPushButton>
#include <QWidget>

void pressedByReturn(QWidget* page)
{
    const QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setAutoDefault(true);
}
