#ifndef CORVANE_SYSTEMSTATE_H
#define CORVANE_SYSTEMSTATE_H

#include <QObject>

class SystemStateNotifier;

// The process's power-state relay: passes a hibernation start on at once and its end
// 60000 ms after the system reported it. Connect to getInstance()'s two signals.
// Its timers run in the thread of the first getInstance() call, which needs an event loop.
class SystemState : public QObject {
    Q_OBJECT
public:
    static const int HIBERNATION_END_DELAY_MS = 60000;

    static SystemState* getInstance();
    explicit SystemState(QObject* parent = nullptr);
    ~SystemState() override;

    SystemStateNotifier* notifier() const { return m_notifier; }
    // The delay of the hibernation end (tests shorten it).
    void setHibernationEndDelay(int ms) { m_endDelayMs = ms; }

Q_SIGNALS:
    void systemHibernationInitiated();
    void systemHibernationEnded();

public Q_SLOTS:
    void SLOT_systemHibernationInitiated();
    void SLOT_systemHibernationEnded();
    void delayedSystemHibernationEnded();

private:
    SystemStateNotifier* m_notifier;
    int m_endDelayMs = HIBERNATION_END_DELAY_MS;
};

#endif
