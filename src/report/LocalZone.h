#pragma once
// The local zone read again from the environment (tzset) for the report
// times, at most once a second unless TZ itself changed: a look at the zone
// file for every report costs more than the report's other work.
#include <ctime>

namespace vellox {

void RefreshLocalZone();

// The local time of `moment` in the zone as refreshed above. The last one
// is kept per thread: the reports of a burst share their second.
const std::tm& LocalTimeOf(std::time_t moment);

// How often the zone has been read again: a text made from a local time is
// still right while this stays the same.
unsigned LocalZoneReadings();

}  // namespace vellox
