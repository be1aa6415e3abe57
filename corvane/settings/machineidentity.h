#ifndef CORVANE_MACHINEIDENTITY_H
#define CORVANE_MACHINEIDENTITY_H

#include <QByteArray>
#include <string>

namespace corvane {

// Fallback machine address text, used when no interface reports a hardware address.
extern const char* const FALLBACK_MACHINE_ADDRESS;

// The hardware address of the machine's first network interface as
// "xx:xx:xx:xx:xx:xx" (lower-case hex), cached per process once a real one was found.
std::string machineAddressText();
// One query of the machine, without the cache.
std::string queryMachineAddress();
// The same query through a given interface-request function (ioctl's shape); tests
// pass a fake machine.
typedef int (*InterfaceRequestFn)(int fd, unsigned long request, void* arg);
std::string queryMachineAddressWith(InterfaceRequestFn request);
// Standard output of "uname -r -m -o" (line end included); empty when it cannot run.
QByteArray systemDescription();

} // namespace corvane

#endif
