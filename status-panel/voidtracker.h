#ifndef VOIDTRACKER_H
#define VOIDTRACKER_H

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

// Follows one window that the user dragged out of the popup columns and
// reports its frame as a void area under its key for as long as the window
// exists and is visible.
class VoidTracker : public QObject {
    Q_OBJECT
public:
    VoidTracker(QWidget* window, const QString& key, QObject* parent = nullptr);
    ~VoidTracker() override;

    QString key() const { return m_key; }
    QWidget* window() const { return m_window; }

Q_SIGNALS:
    void change(QString key, QRect frameGeometry);
    void remove(QString key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void windowDestroyed();

private:
    QString m_key;
    QPointer<QWidget> m_window;
    bool m_removed = false;
};

#endif
