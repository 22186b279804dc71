#pragma once
// The program-wide record of the user settings the rules depend on, and its
// loading from the profile. A reload makes a new record and publishes it at
// once: a reader sees the old record or the new one whole, and takes no lock.
#include <cstdint>

namespace vellox {

inline constexpr int kSafePortSlots = 100;  // 99 ports and the terminating 0

struct DetectionSettings {
    std::int32_t answerMode = 0;                  // 0: answer Back Orifice peers; 1, 2: do not
    std::int32_t safePorts[kSafePortSlots] = {};  // list order, ended by a 0 entry
};

// The report limits, loaded with the record and read without its lock:
// reports per attack type and second (0: no limit), and vellox.log's size
// budget in bytes (0: never rotated).
std::int32_t ReportLimitPerSecond();
std::int64_t LogFileBudgetBytes();
// Rotated files of the log kept (0: none; a negative entry gives the default).
std::int32_t LogFileKeep();
// The byte budget of fragment reassembly (Advanced, FragmentMemory, in
// megabytes; at least one).
std::int64_t FragmentBudgetBytes();
// The scan records' window in milliseconds (Advanced, ScanWindow, in seconds,
// 1 to 3600) and thresholds (ScanPorts, ScanAddresses, 2 to 16).
std::int64_t ScanWindowMilliseconds();
int ScanPortThreshold();
int ScanAddressThreshold();

// Returns a copy of the record; with `reload` it is first loaded again from
// the profile (reloads wait for each other).
DetectionSettings GetDetectionSettings(bool reload);
// The current record, for the rules of every frame: no copy, no lock. It
// stays valid after a reload (a record is never freed), but then is no
// longer the current one.
const DetectionSettings& CurrentDetectionSettings();

}  // namespace vellox
