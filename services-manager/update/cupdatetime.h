#pragma once

#include <QDateTime>
#include <QObject>
#include <optional>

// Whether an automatic update check may ask the service now. The time of the
// last check is the setting "Update_Time" (a local date and time such as
// "2011-Jun-03 14:05:09"), shared by every run of the services manager. A value
// that does not read as a date and time never blocks a check.
class CUpdateTime : public QObject {
    Q_OBJECT
public:
    explicit CUpdateTime(QObject* parent = nullptr);

    // The stored time, or none when empty or unreadable.
    std::optional<QDateTime> lastUpdateTime() const;
    bool isUpdateDue() const;

    // The due test on given values, for callers that know the time.
    static bool isUpdateDue(const std::optional<QDateTime>& last, const QDateTime& now);
    static std::optional<QDateTime> parse(const QString& text);
};
