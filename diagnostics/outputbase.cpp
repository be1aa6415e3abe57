/*
 * Gives the report writer's base class its virtual destructor, out of line.
 */
#include "outputbase.h"

OutputBase::~OutputBase() = default;
