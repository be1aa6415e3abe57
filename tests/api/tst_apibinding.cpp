// The binding of the service API library: where it looks, what it prints, and
// that one missing export refuses the library. Each case runs the probe program
// in a folder of its own with the library set-up of the row, and compares its
// standard output byte for byte.
#include <QtTest>

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

// Runs a separate probe program and checks which library file it picks and what it reports on the
// way. binding_data() describes a row by the variant placed in each of two folders and a list of
// short events; binding() builds the folders, stores the setting, and turns the events into the
// full expected text. The libraries and the setting have to be in place before the probe starts.
// They also have to be there before the expected text is built, because the failure reasons come
// from loading the same paths in this process.
class TestApiBinding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void binding_data();
    void binding();

private:
    static QString variantPath(const QString& variant);
};

// The variants share one file name and differ in their folder, so "full" becomes
// QV_TEST_BIN_DIR/apistubs/full/libquovra_api_connect.so. An unset environment variable reads as
// an empty string; the path then starts at the root folder and the copy in binding() fails.
QString TestApiBinding::variantPath(const QString& variant)
{
    if (variant == QLatin1String("real"))
        return qEnvironmentVariable("QV_BIN_DIR") + QStringLiteral("/libquovra_api_connect.so");
    return qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/apistubs/") + variant
        + QStringLiteral("/libquovra_api_connect.so");
}

void TestApiBinding::binding_data()
{
    QTest::addColumn<QString>("location"); // "dir", "empty"
    QTest::addColumn<QString>("inLocation"); // variant placed under "Location", or "" / "broken"
    QTest::addColumn<QString>("inApp"); // variant placed beside the program, or ""
    // An event is "kind" or "kind:argument". LOC and APP stand for paths that exist only once
    // binding() has made its temporary folder.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("exitCode");
    // The rows expect 46 names when all are found. With set_mode missing the count is 0, not 45,
    // so resolving has to stop at the first gap; get_folder_info missing gives 45, so it comes
    // after all the others.
    QTest::addColumn<int>("resolved");

    // The copy beside the program lacks set_mode, so picking it by mistake would show up as a
    // missing symbol.
    QTest::newRow("found under Location, not beside the program")
        << "dir"
        << "full"
        << "no_set_mode" << QStringList { "load:LOC", "ok" } << 0 << 46;
    QTest::newRow("the real library under Location") << "dir"
                                                     << "real"
                                                     << "" << QStringList { "load:LOC", "ok" } << 0 << 46;
    QTest::newRow("found only beside the program")
        << "dir"
        << ""
        << "full" << QStringList { "load:LOC", "fail:LOC", "load:APP", "ok" } << 0 << 46;
    QTest::newRow("Location empty: root folder, then beside the program")
        << "empty"
        << ""
        << "real" << QStringList { "load:LOC", "fail:LOC", "load:APP", "ok" } << 0 << 46;
    QTest::newRow("not a library under Location")
        << "dir"
        << "broken"
        << "full" << QStringList { "load:LOC", "fail:LOC", "load:APP", "ok" } << 0 << 46;
    QTest::newRow("missing everywhere") << "dir"
                                        << ""
                                        << "" << QStringList { "load:LOC", "fail:LOC", "load:APP", "fail:APP" } << 1
                                        << 0;
    // The copy beside the program is complete and would succeed. Expecting no "load:APP" proves
    // that a library which loads but lacks an export ends the search.
    QTest::newRow("get_folder_info missing: refused, program's copy not tried")
        << "dir"
        << "no_get_folder_info"
        << "full" << QStringList { "load:LOC", "ok", "missing:get_folder_info" } << 1 << 45;
    QTest::newRow("first name missing") << "dir"
                                        << ""
                                        << "no_set_mode"
                                        << QStringList { "load:LOC", "fail:LOC", "load:APP", "ok", "missing:set_mode" }
                                        << 1 << 0;
}

void TestApiBinding::binding()
{
    QFETCH(QString, location);
    QFETCH(QString, inLocation);
    QFETCH(QString, inApp);
    QFETCH(QStringList, events);
    QFETCH(int, exitCode);
    QFETCH(int, resolved);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString appDir = tmp.filePath(QStringLiteral("app"));
    const QString locDir = tmp.filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(appDir));
    QVERIFY(QDir().mkpath(locDir));

    const QString probe = appDir + QStringLiteral("/qv_apibind_probe");
    // The probe is copied so that "beside the program" means this row's own folder and not the
    // build folder.
    QVERIFY(QFile::copy(qEnvironmentVariable("QV_TEST_BIN_DIR") + QStringLiteral("/qv_apibind_probe"), probe));
    QVERIFY(QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString libName = QStringLiteral("/libquovra_api_connect.so");
    if (inLocation == QLatin1String("broken")) {
        // The file object ends with this block, which flushes and closes the file before the probe
        // tries to load it.
        QFile broken(locDir + libName);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is not a shared library\n");
    } else if (!inLocation.isEmpty()) {
        QVERIFY2(QFile::copy(variantPath(inLocation), locDir + libName), qPrintable(variantPath(inLocation)));
    }
    if (!inApp.isEmpty())
        QVERIFY(QFile::copy(variantPath(inApp), appDir + libName));

    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quovra"),
                           QStringLiteral("tandro"));
        // The rows share one settings file, so a Location left by an earlier row has to be removed
        // here.
        if (location == QLatin1String("empty"))
            settings.remove(QStringLiteral("Location"));
        else
            settings.setValue(QStringLiteral("Location"), locDir);
        // The probe is another process and sees the value only once it is on disk.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // An empty Location gives "/quovra_api_connect", a path in the root folder. The paths carry
    // neither "lib" nor ".so", because QLibrary tries the platform's prefix and suffix itself.
    const QString locPath
        = (location == QLatin1String("empty") ? QString() : locDir) + QStringLiteral("/quovra_api_connect");
    const QString appPath = appDir + QStringLiteral("/quovra_api_connect");
    // Qt words the reason; the same Qt in this process gives the same words.
    auto reason = [](const QString& path) {
        QLibrary library(path);
        if (library.load()) {
            library.unload();
            return QStringLiteral("(loaded)");
        }
        return library.errorString();
    };
    QString expected;
    for (const QString& event : events) {
        // "load:LOC" splits into "load" and "LOC", while "ok" has an empty argument. For "missing"
        // the argument is the symbol name, and the path chosen below is not used.
        const QString kind = event.section(QLatin1Char(':'), 0, 0);
        const QString arg = event.section(QLatin1Char(':'), 1);
        const QString path = arg == QLatin1String("LOC") ? locPath : appPath;
        if (kind == QLatin1String("load"))
            expected += QStringLiteral("Loading: ") + path + QLatin1Char('\n');
        else if (kind == QLatin1String("ok"))
            expected += QStringLiteral("Load success.\n");
        else if (kind == QLatin1String("fail"))
            expected += QStringLiteral("Unable to load library at: ") + path + QStringLiteral("\nReason: ")
                + reason(path) + QLatin1Char('\n');
        else if (kind == QLatin1String("missing"))
            expected += QStringLiteral("Missing symbol: ") + arg + QStringLiteral("\n\n");
    }

    QProcess process;
    process.start(probe, {});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString stdoutText = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(stdoutText, expected);
    QCOMPARE(process.exitCode(), exitCode);
    // Standard error is searched, not compared whole, so other lines there do no harm. The line
    // end in the pattern keeps a count of 4 from matching 46.
    QVERIFY2(stderrText.contains(QStringLiteral("resolved: %1\n").arg(resolved)), qPrintable(stderrText));
}

QTEST_GUILESS_MAIN(TestApiBinding)
#include "tst_apibinding.moc"
