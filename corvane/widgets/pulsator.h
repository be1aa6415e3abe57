#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

namespace corvane {

// Makes a widget's background pulse between its window colour and a highlight
// colour: window -> target -> window ... every 30 ms a step, one half cycle
// lasting about durationMs. Runs from construction; stop() lets the current
// cycle end at the window colour.
class Pulsator : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 30;

    Pulsator(QWidget* widget, const QColor& color, int durationMs, QObject* parent = nullptr);

    void start();
    void stop();

    QColor currentColor() const { return m_current; }
    bool isRunning() const;

public Q_SLOTS:
    void doUpdate();

private:
    QPointer<QWidget> m_widget;
    QColor m_current;
    QColor m_window;
    QColor m_target;
    double m_stepRed = 0;
    double m_stepGreen = 0;
    double m_stepBlue = 0;
    double m_stepAlpha = 0;
    QTimer* m_timer = nullptr;
    int m_durationMs = 0;
    bool m_keepPulsing = true;
    bool m_towardTarget = true;
};

} // namespace corvane
