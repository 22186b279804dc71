#pragma once
// The program's name, version and build as it introduces itself: the first
// line the monitor writes to the log window and the mailer of every report.

namespace vellox {

inline constexpr char kVersionBanner[] = "Vellox v.1.8 build 0702";
// The same version as the machine-readable events and --version give it.
inline constexpr char kVersionText[] = "1.8 build 0702";

}  // namespace vellox
