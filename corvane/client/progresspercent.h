#ifndef CORVANE_PROGRESSPERCENT_H
#define CORVANE_PROGRESSPERCENT_H

namespace corvane {

// Share of part in total as a whole percent for the progress bars: 0 when
// either is below 1; any progress at all shows at least 2 % so that the bar
// visibly moves. Not capped.
int percentOf(long long total, long long part);
// percentOf capped at 100.
int boundedPercentOf(long long total, long long part);
// The two shares stacked, capped at 100.
int stackedPercentOf(long long total, long long part, long long extra);

} // namespace corvane

#endif
