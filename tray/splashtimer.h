#ifndef QV_TARVIK_SPLASHTIMER_H
#define QV_TARVIK_SPLASHTIMER_H

#include "qvsplashscreen.h"

#include <QColor>
#include <QTimer>

// Keeps the splash up for at least minMs and at most maxMs: it goes when the
// start-up calls finish() and the minimum has passed, or at the maximum.
class SplashTimer : public QTimer {
    Q_OBJECT
public:
    SplashTimer(const QString& imagePath, int minMs, int maxMs);
    ~SplashTimer() override;

    void show();
    void showMessage(const QString& text, int alignment, const QColor& colour);
    void finish();
    QvSplashScreen* splash() { return &m_splash; }
    bool isHidden() const { return m_hidden; }

public Q_SLOTS:
    void minReached();
    void maxReached();

private:
    void hideSplash();

    QvSplashScreen m_splash;
    bool m_finished = false;
    bool m_hidden = false;
    bool m_minReached = false;
    bool m_maxReached = false;
};

#endif
