/*
 * Finds a hardware address for this machine and keeps it for the process, and separately runs
 * uname for a system description. The search first asks for fixed interface names in order, then
 * goes through the kernel's own interface list, skipping loopback, and takes the first address it
 * is given. Failure on either path yields the fallback text, which the cache also reads as
 * "nothing found yet".
 */
#include "corvane/settings/machineidentity.h"

#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

const char* const FALLBACK_MACHINE_ADDRESS = "00:16:3e:5a:9c:21";

namespace {

QMutex g_cacheMutex;

std::string addressText(const struct ifreq& req)
{
    // Unsigned bytes keep 0x9c printing as "9c"; a sign-extended char would print "ffffff9c". The
    // buffer holds 12 digits, 5 colons and the terminator.
    const auto* b = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return std::string(text);
}

void copyName(struct ifreq& req, const char* name)
{
    // Zeroing first leaves the copied name terminated and clears the last answer.
    std::memset(&req, 0, sizeof req);
    std::memcpy(req.ifr_name, name, ::strnlen(name, IFNAMSIZ - 1)); // at most 15 characters
}

// The names tried first, in order: eth0-4, em0-4, pp0-4, then p0p0-4 ... p60p0-4.
std::vector<std::string> candidateNames()
{
    std::vector<std::string> names;
    for (const char* prefix : { "eth", "em", "pp" })
        for (int i = 0; i < 5; ++i)
            names.push_back(prefix + std::to_string(i));
    for (int a = 0; a <= 60; ++a)
        for (int b = 0; b < 5; ++b)
            names.push_back("p" + std::to_string(a) + "p" + std::to_string(b));
    return names;
}

struct SocketCloser {
    int fd;
    ~SocketCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string queryMachineAddress()
{
    // ioctl is variadic, so a captureless lambda gives it the pointer type expected here.
    return queryMachineAddressWith([](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); });
}

std::string queryMachineAddressWith(InterfaceRequestFn ioctlFn)
{
    static const std::vector<std::string> names = candidateNames();
    for (const std::string& name : names) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return FALLBACK_MACHINE_ADDRESS;
        struct ifreq req;
        copyName(req, name.c_str());
        const int rc = ioctlFn(fd, SIOCGIFHWADDR, &req);
        ::close(fd);
        if (rc == 0)
            return addressText(req);
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return FALLBACK_MACHINE_ADDRESS;
    SocketCloser closer { fd };
    char buffer[1024];
    struct ifconf conf;
    std::memset(&conf, 0, sizeof conf);
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (ioctlFn(fd, SIOCGIFCONF, &conf) != 0)
        return FALLBACK_MACHINE_ADDRESS;
    // The kernel has set ifc_len to the bytes it filled, so this counts whole entries.
    const int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    for (int i = 0; i < count; ++i) {
        char name[IFNAMSIZ + 1] = { 0 };
        std::memcpy(name, conf.ifc_req[i].ifr_name, IFNAMSIZ);
        struct ifreq req;
        copyName(req, name);
        // An interface whose flags cannot be read is passed over; the others still count.
        if (ioctlFn(fd, SIOCGIFFLAGS, &req) != 0)
            continue;
        if (req.ifr_flags & IFF_LOOPBACK)
            continue;
        // The flags answer shares a union with the address, so the request is built afresh.
        copyName(req, name);
        if (ioctlFn(fd, SIOCGIFHWADDR, &req) == 0)
            return addressText(req);
    }
    return FALLBACK_MACHINE_ADDRESS;
}

std::string machineAddressText()
{
    // Held through the query, so concurrent first callers wait for one search.
    QMutexLocker lock(&g_cacheMutex);
    static std::string cache = FALLBACK_MACHINE_ADDRESS;
    // After a failed search the cache still equals the fallback, so the next call searches again.
    if (cache == FALLBACK_MACHINE_ADDRESS)
        cache = queryMachineAddress();
    return cache;
}

QByteArray systemDescription()
{
    QProcess uname;
    uname.start(QStringLiteral("uname"), { QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("-o") });
    if (!uname.waitForStarted())
        return QByteArray();
    // -1 means no time limit: the caller blocks until uname ends.
    uname.waitForFinished(-1);
    const QByteArray out = uname.readAllStandardOutput();
    return QString::fromLatin1(out.constData()).toUtf8();
}

} // namespace corvane
