#ifndef CORVANE_SYSTEMSTATENOTIFIERIMPLEMENTATION_H
#define CORVANE_SYSTEMSTATENOTIFIERIMPLEMENTATION_H

#include <QObject>

// Platform part of SystemStateNotifier. Linux offers it no source of power or log-on
// events here, so it raises none; the signals exist for the notifier to relay.
class SystemStateNotifierImplementation : public QObject {
    Q_OBJECT
public:
    explicit SystemStateNotifierImplementation(QObject* parent = nullptr);
    ~SystemStateNotifierImplementation() override;

Q_SIGNALS:
    void systemStarted();
    void systemHibernationInitiated();
    void systemHibernationEnded();
    void systemSleepInitiated();
    void systemSleepEnded();
    void userLogon();
    void userLogoff();
    void systemShutdownInitiated();
};

#endif
