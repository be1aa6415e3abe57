#pragma once

class QWidget;

// Makes Return on a focused push button of the page press it, as Space does. Outside a
// dialog a push button takes Return only as an auto-default one, and the log-in
// window's pages are no dialogs: without this, Return on a focused button did nothing
// (or went on to the window, which took it for "Log In").
void pressedByReturn(QWidget* page);
