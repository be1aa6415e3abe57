/*
 * Exercises the record that describes one upload batch and the object that validates, starts and
 * times one file's upload. Qt Test runs the private slots of each group in the order they are
 * declared, and main() runs the two groups in turn and merges their results. Each slot builds its
 * own record or upload, so no state passes from one to the next. Expected failures go through one
 * template helper, which checks an exception's type, its text and the base types it can be caught
 * by.
 */
#include "corvane/client/batchinfo.h"
#include "corvane/client/file_upload.h"

#include <QTest>
#include <map>

class TestBatchInfo : public QObject {
    Q_OBJECT
private slots:
    void newRecordIsUnset()
    {
        corvane::BatchInfo b;
        // A new record holds readable placeholder texts rather than empty ones, and -1 in its
        // counters, so an unset counter differs from a real count of 0.
        QCOMPARE(b.batchId(), QByteArray("no batch ID"));
        QCOMPARE(b.fileId(), QStringLiteral("no file ID"));
        QCOMPARE(b.totalFiles(), -1);
        QCOMPARE(b.progressCount4(), -1);
        QCOMPARE(b.filesFailed(), -1);
        QCOMPARE(b.filesCanceled(), -1);
        QCOMPARE(b.totalBytes(), -1);
        QCOMPARE(b.doneBytes(), -1);
        QCOMPARE(b.skippedBytes(), -1);
        QCOMPARE(b.failedBytes(), -1);
        QCOMPARE(b.url(), QByteArray("UNDEFINED URL"));
        QCOMPARE(b.state(), corvane::BATCH_STATE_INITIALIZING);
        QVERIFY(!b.isDone());
        QVERIFY(b.lastTimeRefresh().isNull());
    }

    void resetKeepsDoneAndTimeText()
    {
        corvane::BatchInfo b;
        b.setInitialized(3, 300);
        b.setProgress(1, 1, 100, 50, 20);
        // This also moves the state to uploaded, so the state check after reset() proves that it
        // really went back.
        b.setComplete("http://x/v", 2, 1, 0);
        b.setDone();
        b.setTimeText(QStringLiteral("1 Min"));
        const QDateTime when = QDateTime::currentDateTime();
        b.setLastTimeRefresh(when);
        // Only the two IDs and the file count are supplied; the count of 0 must come back as 0,
        // not as the unset -1. The done flag and both time fields survive, so code that reuses a
        // record must not expect them to be blank.
        b.reset("B1", QStringLiteral("f.txt"), 0);
        QCOMPARE(b.batchId(), QByteArray("B1"));
        QCOMPARE(b.fileId(), QStringLiteral("f.txt"));
        QCOMPARE(b.totalFiles(), 0);
        QCOMPARE(b.totalBytes(), -1);
        QCOMPARE(b.doneBytes(), -1);
        QCOMPARE(b.url(), QByteArray("UNDEFINED URL"));
        QCOMPARE(b.state(), corvane::BATCH_STATE_INITIALIZING);
        QVERIFY(b.isDone());
        QCOMPARE(b.timeText(), QStringLiteral("1 Min"));
        QCOMPARE(b.lastTimeRefresh(), when);
    }

    void copyLeavesDisplayFieldsBehind()
    {
        corvane::BatchInfo b;
        b.setProgress(4, 0, 10, 0, 0);
        b.setTimeText(QStringLiteral("5 Secs"));
        b.setLastTimeRefresh(QDateTime::currentDateTime());
        b.setDone();
        std::map<QByteArray, corvane::BatchInfo> m;
        // operator[] first creates an empty record and then assigns to it, so this covers copy
        // assignment; the next line covers the copy constructor. Both must drop the same fields.
        m["x"] = b;
        corvane::BatchInfo c(b);
        for (const corvane::BatchInfo* copy : { &m["x"], &c }) {
            QCOMPARE(copy->progressCount4(), 4);
            QVERIFY(copy->isDone());
            QVERIFY(copy->timeText().isEmpty());
            QVERIFY(copy->lastTimeRefresh().isNull());
        }
    }

    void completeMovesToUploaded()
    {
        corvane::BatchInfo b;
        // Three different counts, so swapped arguments or getters would show.
        b.setComplete("u", 3, 2, 1);
        QCOMPARE(b.state(), corvane::BATCH_STATE_UPLOADED);
        QCOMPARE(b.progressCount4(), 3);
        QCOMPARE(b.filesFailed(), 2);
        QCOMPARE(b.filesCanceled(), 1);
        QCOMPARE(b.url(), QByteArray("u"));
    }
};

class TestFileUpload : public QObject {
    Q_OBJECT

    template <typename Ex, typename F> static bool throwsAllWays(F f, const char* message)
    {
        // f runs once for each type it must be catchable as, so it has to throw again on a
        // repeated call. A call that doesn't throw leaves the count short; an exception that the
        // handler doesn't match leaves this function.
        int caught = 0;
        try {
            f();
        } catch (const Ex& e) {
            // get_error_info() returns null when the tag is absent, hence the test before the text
            // is read. The throw_function tag must be attached as well.
            const std::string* text = boost::get_error_info<TagErrorString>(e);
            if (text && *text == message && boost::get_error_info<boost::throw_function>(e))
                ++caught;
        }
        try {
            f();
        } catch (const ex_file_upload&) {
            ++caught;
        }
        try {
            f();
        } catch (const exception_base&) {
            ++caught;
        }
        try {
            f();
        } catch (const boost::exception&) {
            ++caught;
        }
        try {
            f();
        } catch (const std::exception&) {
            ++caught;
        }
        return caught == 5;
    }

private slots:
    void sizeMustBePositive_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("one") << qint64(1) << true;
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("negative") << qint64(-5) << false;
    }
    void sizeMustBePositive()
    {
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        if (ok) {
            corvane::file_upload u(size);
            QCOMPARE(u.size(), size);
        } else {
            // Zero and negative sizes share one exception type and one text.
            QVERIFY(throwsAllWays<ex_bad_file_size>(
                [size] { corvane::file_upload u(size); },
                "file_upload::file_upload(): client incorrectly attempted to upload a file with a size of zero."));
        }
    }

    void durationFromStart()
    {
        corvane::file_upload u(10);
        QVERIFY(throwsAllWays<ex_upload_not_started_yet>(
            [&u] { u.get_upload_duration_in_sec(QDate(2026, 1, 1), QTime(0, 0)); },
            "file_upload::get_upload_duration_in_sec() was called before upload has started.  Be sure to call "
            "start_upload() before calling get_upload_duration_in_sec()"));
        const QDate d(2026, 3, 4);
        const QTime t(10, 0, 0);
        u.start_upload(d, t);
        QCOMPARE(u.get_upload_duration_in_sec(d, t), 0L);
        // 1 minute and 5 seconds give 65.
        QCOMPARE(u.get_upload_duration_in_sec(d, QTime(10, 1, 5)), 65L);
        // From 10:00 to the next midnight is 14 hours, or 50400 seconds. The times of day alone
        // would give minus 10 hours, so the dates must be counted in.
        QCOMPARE(u.get_upload_duration_in_sec(d.addDays(1), QTime(0, 0)), 14L * 3600);
        // One second before the start would be -1, which is thrown as an error and not returned; a
        // duration of exactly 0, checked above, is valid.
        QVERIFY(throwsAllWays<ex_bad_current_time>(
            [&] { u.get_upload_duration_in_sec(d, QTime(9, 59, 59)); },
            "file_upload::get_upload_duration_in_sec() calculated a negative upload duration.  Be sure to provide "
            "the current time in get_upload_duration_in_sec() parameters "));
        QVERIFY(throwsAllWays<ex_upload_already_started>(
            [&] { u.start_upload(d, QTime(11, 0)); },
            "file_upload::start_upload(): client incorrectly attempted to start the upload twice on a given file."));
        // The refused second start, at 11:00, must leave the first start time in place.
        QCOMPARE(u.start(), QDateTime(d, t));
    }
};

int main(int argc, char** argv)
{
    int status = 0;
    {
        TestBatchInfo t;
        // qExec() returns nonzero on failure, and OR keeps that value even if the second group
        // passes.
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestFileUpload t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "tst_batchinfo.moc"
