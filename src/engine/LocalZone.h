#pragma once
// The local zone read again from the environment (tzset) for the report
// times, at most once a second unless TZ itself changed: a look at the zone
// file for every report costs more than the report's other work.
namespace vellox {

void RefreshLocalZone();

}  // namespace vellox
