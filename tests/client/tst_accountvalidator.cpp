// Account validation against a fake daemon: right and wrong answers, a late
// answer to an earlier attempt, a silent service, and no daemon at all.
#include "corvane/client/account_validator.h"
#include "corvane/log/logreader.h"
#include "corvane/client/warningsystem.h"
#include "fakedaemon.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace Draxle::Protocol;

// Plays both ends of the log-in exchange in one process: a validator sends its request and waits
// inside its constructor, while m_daemon answers from timers that fire during that wait. The
// outcome is therefore known as soon as the constructor returns or throws. The slots share
// m_daemon, so the one that needs an absent daemon comes before the first listen(), and scripts
// are cleared so that they do not answer a later slot's request. The global warning_system is set
// only while a slot watches for problems.
class TestAccountValidator : public QObject {
    Q_OBJECT
    FakeDaemon m_daemon;

    // Answers the log-in after delayMs with the given failure; `wrongIdFirst`
    // sends an answer to another request id (an earlier attempt) first.
    void scriptAnswer(int failure, int delayMs, bool wrongIdFirst = false)
    {
        // Captures by copy, because the script runs after scriptAnswer has returned and the timers
        // run later still.
        m_daemon.script(corvane::MESSAGE_TYPE_RELOGIN, [=](const FakeDaemon::Request& r) {
            QTimer::singleShot(delayMs, &m_daemon, [=] {
                if (wrongIdFirst) {
                    // A copy with only the id changed, so the id is the one thing by which the
                    // validator can tell this answer from its own.
                    FakeDaemon::Request earlier = r;
                    earlier.id = "1       ";
                    // Reports success on purpose: a validator that ignored the id would accept it
                    // and come out valid, while the real answer 500 ms later carries the failure.
                    m_daemon.answer(earlier, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, ReloginResponse { 0 });
                    QTimer::singleShot(500, &m_daemon, [=] {
                        m_daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, ReloginResponse { failure });
                    });
                } else {
                    m_daemon.answer(r, corvane::MESSAGE_TYPE_RELOGIN_RESPONSE, ReloginResponse { failure });
                }
            });
        });
    }

private slots:
    void passwordLength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        // The rows sit on both sides of each limit: 4 and 16 are refused, 5 and 15 are accepted.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("4") << "abcd" << false;
        QTest::newRow("5") << "abcde" << true;
        QTest::newRow("15") << "abcdefghijklmno" << true;
        QTest::newRow("16") << "abcdefghijklmnop" << false;
        // Two emoji of two UTF-16 units each plus one letter make 5 units, but only 3 characters
        // and 9 UTF-8 bytes. Counting characters would refuse this password.
        QTest::newRow("5 UTF-16 units") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80x") << true;
    }
    void passwordLength()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QCOMPARE(corvane::account_validator::validPasswordLength(password), ok);
    }

    // Runs first, while nothing listens on the daemon's receiver.
    void noDaemonTimesOut()
    {
        corvane::WarningSystem problems;
        corvane::warning_system = &problems;
        QSignalSpy added(&problems, &corvane::WarningSystem::problemAdded);
        QString error;
        try {
            corvane::account_validator v(QStringLiteral("a@b.c"), QStringLiteral("secret1"));
        } catch (const std::exception& e) {
            error = QString::fromLatin1(e.what());
        }
        // Reset before the checks, because a failing one returns at once and would leave the
        // global pointing to a destroyed local object.
        corvane::warning_system = nullptr;
        QCOMPARE(error, QStringLiteral("Timeout waiting for qv_draxle"));
        // Exactly one problem must be reported for the one failed attempt.
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), 6);
        QCOMPARE(added.at(0).at(1).toString(), QStringLiteral("Timed Out"));
        QCOMPARE(added.at(0).at(2).toString(), QStringLiteral("Account validation timed out."));
        bool logged = false;
        corvane::log::Reader reader(corvane::log::DEBUG_LOG);
        corvane::log::record_t r;
        // Goes through the whole log, since other records may surround the wanted one; text and
        // level must match in the same record.
        while (reader.readRecord(r)) {
            logged = logged
                || (r.value(corvane::log::FIELD_MESSAGE) == QLatin1String("Account validation timed out")
                    && r.value(corvane::log::FIELD_LEVEL) == QLatin1String("ERROR"));
            // Empties the record so that no field of the previous one is left when the next is
            // read.
            r.clear();
        }
        QVERIFY(logged);
    }

    void daemonAnswers_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("wrongIdFirst");
        QTest::addColumn<bool>("valid");
        QTest::newRow("right password") << 0 << false << true;
        QTest::newRow("wrong password") << 1 << false << false;
        // The answer with the other id arrives after 2000 ms and says 0; the proper one follows at
        // 2500 ms with 2, so the result must be invalid.
        QTest::newRow("late answer to an earlier attempt") << 2 << true << false;
    }
    void daemonAnswers()
    {
        QFETCH(int, failure);
        QFETCH(bool, wrongIdFirst);
        QFETCH(bool, valid);
        QVERIFY(m_daemon.listen());
        // The rows share m_daemon, so requests of an earlier row would spoil the count of one
        // below.
        m_daemon.requests.clear();
        scriptAnswer(failure, 2000, wrongIdFirst);
        // Returns only when the wait is over, so the scripted answer has been handled by the next
        // line. The blank in the password checks that it arrives unchanged.
        corvane::account_validator v(QStringLiteral("user@example.com"), QStringLiteral("pa ss"));
        QCOMPARE(v.isValid(), valid);
        QVERIFY(!v.isWaiting()); // decided by the answer, not by the deadline
        const auto sent = m_daemon.requestsOf(corvane::MESSAGE_TYPE_RELOGIN);
        QCOMPARE(sent.size(), 1);
        // The id the daemon received must be the one the validator matches answers against.
        QCOMPARE(sent[0].id, v.requestId());
        Relogin login;
        QVERIFY(sent[0].decode(login));
        QCOMPARE(int(login.useGiven), 1);
        QCOMPARE(login.email, QStringLiteral("user@example.com"));
        QCOMPARE(login.password, QStringLiteral("pa ss"));
        m_daemon.clearScripts();
    }

    void silentServiceGivesInvalidWithoutProblem()
    {
        QVERIFY(m_daemon.listen());
        // With no script the daemon receives the request but never answers it.
        m_daemon.clearScripts();
        corvane::WarningSystem problems;
        corvane::warning_system = &problems;
        QSignalSpy added(&problems, &corvane::WarningSystem::problemAdded);
        bool threw = false;
        try {
            corvane::account_validator v(QStringLiteral("a@b.c"), QStringLiteral("secret1"));
            QVERIFY(!v.isValid());
            // Still waiting tells "no answer came" apart from a refusal, where isWaiting() is
            // false and the account is invalid as well.
            QVERIFY(v.isWaiting());
        } catch (const std::exception&) {
            threw = true;
        }
        corvane::warning_system = nullptr;
        QVERIFY(!threw);
        // Unlike the case without a daemon, a silent service neither throws nor reports a problem.
        QCOMPARE(added.count(), 0);
    }

    void waitCannotBeReentered()
    {
        QVERIFY(m_daemon.listen());
        scriptAnswer(0, 1500);
        QString nested;
        // Fires at 300 ms, while the outer validator below is waiting for its answer at 1500 ms.
        // Capturing by reference works because this function is still running then.
        QTimer::singleShot(300, this, [&nested] {
            try {
                corvane::account_validator inner(QStringLiteral("x@y.z"), QStringLiteral("other1"));
                nested = QStringLiteral("ran");
            } catch (const std::exception& e) {
                nested = QString::fromLatin1(e.what());
            }
        });
        corvane::account_validator v(QStringLiteral("user@example.com"), QStringLiteral("secret1"));
        // The refused inner attempt must not disturb the outer one, which still gets its own
        // answer.
        QVERIFY(v.isValid());
        QCOMPARE(nested, QStringLiteral("Account validation already in progress"));
        m_daemon.clearScripts();
        // Over: a new validation may start.
        scriptAnswer(1, 100);
        // Shows that the "in progress" state ends with the first wait. The script now reports
        // failure 1, so the invalid result comes from a new exchange and not from the earlier
        // success.
        corvane::account_validator again(QStringLiteral("user@example.com"), QStringLiteral("secret2"));
        QVERIFY(!again.isValid());
        m_daemon.clearScripts();
    }
};

QTEST_GUILESS_MAIN(TestAccountValidator)
#include "tst_accountvalidator.moc"
