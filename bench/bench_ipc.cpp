// Round trip between two processes: a ping and a 1 KiB message through the
// endpoints, beside the same traffic over bare boost message queues (the same
// 64 x 128-byte queues, the same chunk count, no endpoint around them).
// Prints p50 and p99 of each and the ratio endpoint / bare queue. The two are
// measured in alternating rounds.
//
//   bench_ipc [iterations]           (default 2000)
#include "corvane/ipc/communication.h"
#include "corvane/ipc/ipcqueue.h"
#include "corvane/ipc/messagechunk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <cstdio>
#include <vector>

namespace bip = boost::interprocess;
using corvane::Communication;
using corvane::IpcQueue;

namespace {

// Measures what the endpoint layer costs on top of bare shared-memory queues, with the same
// program acting as client and as both servers. The client starts itself twice, with --serve-bare
// and with --serve-endpoint, and each child echoes what it is sent until told to stop. Each round
// trip gives one sample in nanoseconds; the samples of all rounds are pooled per kind of traffic
// and reduced to two percentiles. The queues must exist before the bare child starts, and the
// endpoint child must have reported READY before the first ping.
const int KiB = 1024;

struct Stats {
    double p50 = 0, p99 = 0;
};

// Takes the samples by value because sorting reorders them. Input is in nanoseconds, the result in
// microseconds. With no samples both figures stay 0, which the table in main tests for before it
// divides.
Stats stats(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    Stats s;
    if (ns.empty())
        return s;
    // Picks a sample by its rank, without interpolating: of 2000 sorted samples, p50 is the one at
    // index 1000 and p99 the one at index 1980.
    s.p50 = ns[ns.size() / 2] / 1000.0;
    s.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    return s;
}

// ---- bare queues --------------------------------------------------------

int serveBare(const char* in, const char* out)
{
    // open_only throws if the queue does not exist, so the parent has to create both before it
    // starts this process.
    bip::message_queue qin(bip::open_only, in);
    bip::message_queue qout(bip::open_only, out);
    // Boost refuses to receive into a buffer smaller than the queue's maximum message size, so
    // this must not be less than IpcQueue::MessageSize.
    char buffer[128];
    for (;;) {
        std::size_t size = 0;
        unsigned priority = 0;
        qin.receive(buffer, sizeof buffer, size, priority);
        // A message of exactly one byte is the stop signal, which main sends as "q". Anything else
        // is echoed unchanged, chunk by chunk, without being put together into a message.
        if (size == 1)
            return 0;
        qout.send(buffer, size, 0);
    }
}

// Chunks as the endpoint would cut them, so both sides move the same bytes.
std::vector<QByteArray> wireChunks(int payloadSize)
{
    std::vector<QByteArray> chunks;
    for (const QByteArray& c :
         corvane::MessageChunk::split(corvane::MESSAGE_TYPE_BATCH_UPLOAD, "benchid1", "QVD0123456789abc",
                                      corvane::LISTENER_ANONYMOUS, "grp1", QByteArray(payloadSize, 'b')))
        chunks.push_back(c);
    return chunks;
}

// The queues are named from the server's side: this function sends into qin and reads the echoes
// from qout. One sample covers sending every chunk and receiving as many back. The chunks are cut
// once, before the timing, so splitting is not part of the bare figure.
std::vector<qint64> bareRoundTrips(bip::message_queue& qin, bip::message_queue& qout, int payloadSize, int iterations)
{
    const std::vector<QByteArray> chunks = wireChunks(payloadSize);
    std::vector<qint64> ns;
    ns.reserve(std::size_t(iterations));
    char buffer[128];
    QElapsedTimer t;
    for (int i = 0; i < iterations; ++i) {
        t.start();
        for (const QByteArray& c : chunks)
            qin.send(c.constData(), std::size_t(c.size()), 0);
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            std::size_t size = 0;
            unsigned priority = 0;
            qout.receive(buffer, sizeof buffer, size, priority);
        }
        ns.push_back(t.nsecsElapsed());
    }
    return ns;
}

// ---- endpoints ----------------------------------------------------------

int serveEndpoint(QCoreApplication& app)
{
    // The echo goes to the reply address under the same type and id; the client recognises its
    // answer by that id.
    Communication* own = Communication::instance(corvane::LISTENER_TESTER1);
    QObject::connect(own, &Communication::receivedMessage, own,
                     [own](corvane::message_type_t type, const QByteArray& id, corvane::receivers_t,
                           const QByteArray& reply,
                           const QByteArray& payload) { own->send(reply, type, id, payload, true); });
    QObject::connect(own, &Communication::gotShutdownRequest, &app, &QCoreApplication::quit);
    // Printed only after the handlers are connected, as the parent starts sending once it has read
    // this. The flush is needed because stdout is a pipe here and would otherwise hold the line
    // back in its buffer.
    std::printf("READY\n");
    std::fflush(stdout);
    const int rc = app.exec();
    Communication::closeAll();
    return rc;
}

// The id is made before the clock starts, so its cost stays out of the sample. A ping without an
// answer is reported but still adds the time it took, which shows up in the upper percentiles.
std::vector<qint64> endpointPings(Communication* anon, int iterations)
{
    std::vector<qint64> ns;
    QElapsedTimer t;
    for (int i = 0; i < iterations; ++i) {
        const QByteArray id = Communication::createRandomId(8);
        t.start();
        if (!anon->ping(corvane::LISTENER_TESTER1, id, true, 2000))
            std::fprintf(stderr, "ping %d not answered\n", i);
        ns.push_back(t.nsecsElapsed());
    }
    return ns;
}

std::vector<qint64> endpointMessages(Communication* anon, int payloadSize, int iterations)
{
    std::vector<qint64> ns;
    const QByteArray payload(payloadSize, 'm');
    QByteArray waitingFor;
    bool answered = false;
    // Ties the connection to this call. It is declared after the two variables the handler
    // captures by reference, so it is destroyed before them and the handler cannot run once they
    // are gone. Without it, each further round would leave one more handler on the shared
    // endpoint.
    QObject context;
    QObject::connect(
        anon, &Communication::receivedMessage, &context,
        [&](corvane::message_type_t, const QByteArray& id, corvane::receivers_t, const QByteArray&, const QByteArray&) {
            // A late echo of an earlier message that timed out carries another id and does not
            // count as the answer to the current one.
            if (id == waitingFor)
                answered = true;
        });
    // One guard timer, restarted for each message (a fresh single-shot timer
    // per message would pile up thousands of live timers). The wait handles
    // events as they come, so it ends as soon as the echo was handled.
    QTimer guard;
    guard.setSingleShot(true);
    QElapsedTimer t;
    for (int i = 0; i < iterations; ++i) {
        // Both are set before sending, since the handler compares against them as soon as the echo
        // is delivered.
        waitingFor = Communication::createRandomId(8);
        answered = false;
        t.start();
        anon->send(corvane::LISTENER_TESTER1, corvane::MESSAGE_TYPE_BATCH_UPLOAD, waitingFor, payload, true);
        guard.start(2000);
        // Waiting for events blocks without spinning. The guard's timeout is itself an event, so a
        // lost echo still wakes the loop after 2 s and ends it through isActive().
        while (!answered && guard.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        guard.stop();
        ns.push_back(t.nsecsElapsed());
        if (!answered)
            std::fprintf(stderr, "message %d not answered\n", i);
    }
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child roles are handled before anything is created, so only the parent owns the queues
    // and starts processes. The bare role needs both queue names as arguments.
    if (args.value(1) == QLatin1String("--serve-bare"))
        return serveBare(argv[2], argv[3]);
    if (args.value(1) == QLatin1String("--serve-endpoint"))
        return serveEndpoint(app);
    // Text that is no number converts to 0 and so becomes 10, the smallest count that still gives
    // each of the ten rounds one iteration.
    const int iterations = qMax(10, args.value(1, QStringLiteral("2000")).toInt());

    // Bare queues.
    const QByteArray base = "QVDbench" + QByteArray::number(QCoreApplication::applicationPid());
    const std::string inName = (base + "i").toStdString(), outName = (base + "o").toStdString();
    // Named queues outlive the process that made them, and create_only throws on an existing name.
    // A leftover under a reused process id is therefore removed first.
    bip::message_queue::remove(inName.c_str());
    bip::message_queue::remove(outName.c_str());
    bip::permissions perm;
    perm.set_permissions(0600);
    bip::message_queue qin(bip::create_only, inName.c_str(), IpcQueue::MaxMessages, IpcQueue::MessageSize, perm);
    bip::message_queue qout(bip::create_only, outName.c_str(), IpcQueue::MaxMessages, IpcQueue::MessageSize, perm);
    QProcess bareServer;
    bareServer.start(
        app.applicationFilePath(),
        { QStringLiteral("--serve-bare"), QString::fromStdString(inName), QString::fromStdString(outName) });
    bareServer.waitForStarted();

    // Endpoints.
    QProcess server;
    server.start(app.applicationFilePath(), { QStringLiteral("--serve-endpoint") });
    server.waitForStarted();
    QElapsedTimer startWait;
    startWait.start();
    // Gives the child up to 15 s to set up its endpoint, waking at least every 100 ms to look at
    // its output.
    while (!server.readAllStandardOutput().contains("READY") && startWait.elapsed() < 15000)
        server.waitForReadyRead(100);
    Communication* anon = Communication::instance(corvane::LISTENER_ANONYMOUS);

    // Both kinds run in alternating rounds, so a change of the machine's load
    // during the run weighs on both sides of each ratio alike.
    bareRoundTrips(qin, qout, 0, 100); // warm-up
    // The results of both warm-up calls are dropped, so first-use costs do not reach the
    // percentiles.
    endpointPings(anon, 100);
    const int rounds = 10;
    // The default of 2000 iterations gives 200 per round for each of the four measurements.
    const int perRound = qMax(1, iterations / rounds);
    std::vector<qint64> barePingNs, bareKiBNs, epPingNs, epKiBNs;
    auto append = [](std::vector<qint64>& to, const std::vector<qint64>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (int r = 0; r < rounds; ++r) {
        append(barePingNs, bareRoundTrips(qin, qout, 0, perRound));
        append(epPingNs, endpointPings(anon, perRound));
        append(bareKiBNs, bareRoundTrips(qin, qout, KiB, perRound));
        append(epKiBNs, endpointMessages(anon, KiB, perRound));
    }
    const Stats barePing = stats(barePingNs), bareKiB = stats(bareKiBNs);
    const Stats epPing = stats(epPingNs), epKiB = stats(epKiBNs);

    // The single byte ends the echo loop of the bare child. The names are removed only after
    // waiting for it, and explicitly, as closing a queue does not delete it.
    qin.send("q", 1, 0);
    bareServer.waitForFinished(5000);
    bip::message_queue::remove(inName.c_str());
    bip::message_queue::remove(outName.c_str());
    // Raises the shutdown request in the endpoint child, which quits its event loop and closes its
    // own endpoints. This has to precede closeAll(), which ends the endpoint that sends it.
    anon->shutdown(corvane::LISTENER_TESTER1, true);
    server.waitForFinished(10000);
    Communication::closeAll();

    std::printf("IPC round trip between two processes, %d iterations (microseconds)\n", iterations);
    std::printf("%-14s %10s %10s %10s %10s %8s %8s\n", "", "bare p50", "bare p99", "endpt p50", "endpt p99", "p50 x",
                "p99 x");
    auto row = [](const char* what, const Stats& bare, const Stats& ep) {
        std::printf("%-14s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", what, bare.p50, bare.p99, ep.p50, ep.p99,
                    bare.p50 > 0 ? ep.p50 / bare.p50 : 0.0, bare.p99 > 0 ? ep.p99 / bare.p99 : 0.0);
    };
    row("ping", barePing, epPing);
    row("1 KiB message", bareKiB, epKiB);
    // The goal is only printed for comparison; the exit code does not depend on the ratios.
    std::printf("goal: endpoint no worse than 2x the bare queue\n");
    return 0;
}
