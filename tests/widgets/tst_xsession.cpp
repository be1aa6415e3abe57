// The desktop the x11 tests run in: a display, a window manager that maps and
// places windows, and a system tray the tray program can dock into.
#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

class TestXSession : public QObject {
    Q_OBJECT
private slots:
    void platformIsX11() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void systemTrayIsThere() { QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000); }
    void windowIsMapped()
    {
        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 5000));
    }
};

QTEST_MAIN(TestXSession)
#include "tst_xsession.moc"
