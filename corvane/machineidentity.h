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
// Standard output of "uname -r -m -o" (line end included); empty when it cannot run.
QByteArray systemDescription();

} // namespace corvane

#endif
