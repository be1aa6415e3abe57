#include "corvane/client/progresspercent.h"

#include <algorithm>

namespace corvane {

int percentOf(long long total, long long part)
{
    if (part < 1 || total < 1)
        return 0;
    // A part far above the total (a counter gone wrong) must not overflow.
    const double share = std::min(double(part) * 100.0 / double(total), 1e9);
    const int p = int(share);
    return p == 0 ? 2 : p;
}

int boundedPercentOf(long long total, long long part)
{
    return std::min(percentOf(total, part), 100);
}

int stackedPercentOf(long long total, long long part, long long extra)
{
    return std::min(percentOf(total, part) + percentOf(total, extra), 100);
}

} // namespace corvane
