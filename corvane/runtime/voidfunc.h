#ifndef CORVANE_VOIDFUNC_H
#define CORVANE_VOIDFUNC_H

#include <QMetaType>
#include <boost/function.hpp>
#include <string>

namespace corvane {

// A job for an active object: no arguments, no result, may be empty (an empty
// job is taken from the queue and skipped).
typedef boost::function<void()> VoidFunc;

} // namespace corvane

Q_DECLARE_METATYPE(corvane::VoidFunc)
Q_DECLARE_METATYPE(std::string)

#endif
