#ifndef CORVANE_SYSTEMSTATENOTIFIER_H
#define CORVANE_SYSTEMSTATENOTIFIER_H

#include <QObject>

class SystemStateNotifierImplementation;

// Announces system events raised by its platform part. On Linux the platform part has
// no source of events, so nothing is ever emitted.
class SystemStateNotifier : public QObject {
    Q_OBJECT
public:
    explicit SystemStateNotifier(QObject* parent = nullptr);
    ~SystemStateNotifier() override;

    SystemStateNotifierImplementation* implementation() const { return m_impl; }

Q_SIGNALS:
    void systemStarted();
    void systemHibernationInitiated();
    void systemHibernationEnded();
    void systemSleepInitiated();
    void systemSleepEnded();
    void userLogon();
    void userLogoff();
    void systemShutdownInitiated();

private:
    SystemStateNotifierImplementation* m_impl;
};

#endif
