// qv_refservice: the local reference service of the Quovra suite.
//
//   qv_refservice --port P --data DIR [--test-mode] [--web-host HOST[:PORT]]
//                 [--app-key KEY] [--chunk 100]
//
// Listens on 127.0.0.1:P only (plain HTTP and TLS on the same port), keeps its
// state in DIR, prints "listening on 127.0.0.1:P" once ready and stops cleanly on
// SIGTERM. The /_ctl test controls exist only with --test-mode.
#include "certificatemaker.h"
#include "connectionregistry.h"
#include "faultcontrols.h"
#include "listener.h"
#include "serviceoptions.h"
#include "servicerouter.h"
#include "servicestore.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace refservice;

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: qv_refservice --port P --data DIR [--test-mode] [--web-host HOST[:PORT]] "
                 "[--app-key KEY] [--chunk N]\n");
}

bool parseArguments(int argc, char** argv, ServiceOptions* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--test-mode") {
            o->testMode = true;
        } else if (a == "--port" && value(&v)) {
            o->port = std::atoi(v.c_str());
        } else if (a == "--data" && value(&v)) {
            o->dataDir = v;
        } else if (a == "--web-host" && value(&v)) {
            o->webHost = v;
        } else if (a == "--app-key" && value(&v)) {
            o->appKey = v;
        } else if (a == "--chunk" && value(&v)) {
            o->chunk = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    if (o->port <= 0 || o->port > 65535 || o->dataDir.empty() || o->chunk < 2)
        return false;
    if (o->webHost.empty())
        o->webHost = "127.0.0.1:" + std::to_string(o->port);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ServiceOptions options;
    if (!parseArguments(argc, argv, &options)) {
        usage();
        return 2;
    }

    // Signals are taken by one thread with sigwait; every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ServiceStore store(options.dataDir);
    std::string error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "qv_refservice: %s\n", error.c_str());
        return 1;
    }
    const std::string hostName = options.webHost.substr(0, options.webHost.rfind(':'));
    if (!CertificateMaker::ensure(options.dataDir, hostName, &error)) {
        std::fprintf(stderr, "qv_refservice: %s\n", error.c_str());
        return 1;
    }
    FaultControls faults;
    ServiceRouter router(store, faults, options);
    if (!router.prepareStaticFiles(&error)) {
        std::fprintf(stderr, "qv_refservice: %s\n", error.c_str());
        return 1;
    }
    ConnectionRegistry registry;
    Listener listener(options, router, faults, registry);
    if (!listener.open(&error)) {
        std::fprintf(stderr, "qv_refservice: %s\n", error.c_str());
        return 1;
    }

    std::atomic<bool> stop(false);
    std::thread signalThread([&] {
        int received = 0;
        sigwait(&signals, &received);
        stop = true;
    });

    std::printf("listening on 127.0.0.1:%d\n", options.port);
    std::fflush(stdout);

    listener.run(stop);
    registry.stopAll(std::chrono::seconds(5));
    router.flushRequestLog();
    signalThread.join();
    std::fflush(stdout);
    std::fflush(stderr);
    // Connection threads are detached; a thread that outlived the wait above must
    // not meet destroyed objects, so leave without running destructors.
    std::_Exit(0);
}
