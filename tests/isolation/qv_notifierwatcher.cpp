// Stands in for a desktop's status-notifier host on a session bus of a test's
// own: it owns org.kde.StatusNotifierWatcher and answers that a host is
// registered, as the panels of Xfce, KDE and others do. A Qt program that
// reaches this bus hands its tray icon here instead of to the X tray.
//
// Every line goes to the file named by the first argument, at once:
//   ready <own unique name>          once the watcher's name is owned
//   connection <unique name>         each other connection made to the bus
//   item <service>                   each RegisterStatusNotifierItem call
//   host <service>                   each RegisterStatusNotifierHost call
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

QFile g_log;

void record(const QString& line)
{
    g_log.write((line + QLatin1Char('\n')).toUtf8());
    g_log.flush();
}

} // namespace

class NotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        m_items.append(service);
        record(QStringLiteral("item ") + service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString& service) { record(QStringLiteral("host ") + service); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private Q_SLOTS:
    // Not a method of the bus: only public slots are exported.
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        if (name.startsWith(QLatin1Char(':')) && oldOwner.isEmpty() && !newOwner.isEmpty()
            && name != QDBusConnection::sessionBus().baseService())
            record(QStringLiteral("connection ") + name);
    }

private:
    QStringList m_items;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv_notifierwatcher LOG\n");
        return 2;
    }
    g_log.setFileName(QString::fromLocal8Bit(argv[1]));
    if (!g_log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "qv_notifierwatcher: cannot write %s\n", argv[1]);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "qv_notifierwatcher: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    NotifierWatcher watcher;
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), &watcher,
                SLOT(nameOwnerChanged(QString, QString, QString)));
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "qv_notifierwatcher: cannot own the watcher's name\n");
        return 1;
    }
    record(QStringLiteral("ready ") + bus.baseService());
    return app.exec();
}

#include "qv_notifierwatcher.moc"
