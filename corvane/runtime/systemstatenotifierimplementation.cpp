/*
 * Only constructs and destroys the object, which a non-null parent then owns.
 */
#include "corvane/runtime/systemstatenotifierimplementation.h"

SystemStateNotifierImplementation::SystemStateNotifierImplementation(QObject* parent)
    : QObject(parent)
{
}

SystemStateNotifierImplementation::~SystemStateNotifierImplementation() = default;
