#pragma once
// Every section and entry of the profile, in one place.

namespace vellox::profile {

inline constexpr char kCompanyKey[] = "Brisovan Corp.";
inline constexpr char kAppTitle[] = "Vellox";
// The profile root below HKEY_CURRENT_USER.
inline constexpr char kRootPath[] = "Software\\Brisovan Corp.\\Vellox";

inline constexpr char kSettings[] = "Settings";
inline constexpr char kLocation[] = "Location";
inline constexpr char kAdapterName[] = "AdapterName";
inline constexpr char kRunMinimized[] = "RunMinimized";
inline constexpr char kRunAtStartUp[] = "RunAtStrartUp";  // the stored name keeps its spelling
inline constexpr char kEnabledRegmon[] = "EnabledRegmon";
inline constexpr char kEnabledNetmon[] = "EnabledNetmon";
inline constexpr char kResolveEnabled[] = "ResolveEnabled";
inline constexpr char kEstablishedEnabled[] = "EstablishedEnabled";
inline constexpr char kWarningNotShow[] = "WarningNotShow";
inline constexpr char kLastActivePage[] = "LastActivePage";
// Where events also go: a file of JSON lines (empty: none) and the system log.
inline constexpr char kEventFile[] = "EventFile";
inline constexpr char kEventSyslog[] = "EventSyslog";
// Reports shown per attack type and second (0: no limit), and the size of
// vellox.log in megabytes after which it is rotated (0: never).
inline constexpr char kReportLimit[] = "ReportLimit";
inline constexpr char kLogFileLimit[] = "LogFileLimit";
// Rotated files of vellox.log kept beside it (vellox.log.1 the newest).
inline constexpr char kLogFileKeep[] = "LogFileKeep";
// Not 0: the warning waits for a scan record; a single refused connection
// request is reported without one.
inline constexpr char kWarnOnlyForScans[] = "WarnOnlyForScans";
// How the desktop warns of an attack: 0 a desktop notification where a
// notification server answers (else the box), 1 always the box.
inline constexpr char kWarningStyle[] = "WarningStyle";
// Lines the log window keeps before the oldest whole records are dropped
// (vellox.log keeps them all).
inline constexpr char kLogWindowLines[] = "LogWindowLines";
// Not 0: the Netstat page refreshes itself every two seconds.
inline constexpr char kNetstatAutoRefresh[] = "NetstatAutoRefresh";

inline constexpr char kAdvanced[] = "Advanced";
inline constexpr char kAnswerMode[] = "AnswerMode";
// Megabytes that fragments of datagrams in progress may hold.
inline constexpr char kFragmentMemory[] = "FragmentMemory";
// Scan records: the window in seconds, and the distinct ports, or station
// addresses on one port, that make a scan within it.
inline constexpr char kScanWindow[] = "ScanWindow";
inline constexpr char kScanPorts[] = "ScanPorts";
inline constexpr char kScanAddresses[] = "ScanAddresses";
// Megabytes of the kernel's capture ring, and the milliseconds the kernel
// may hold a part-filled block before handing it over.
inline constexpr char kCaptureRing[] = "CaptureRing";
inline constexpr char kCaptureTimeout[] = "CaptureTimeout";

inline constexpr char kSafeports[] = "Safeports";
inline constexpr char kSafeportFormat[] = "port%d";
inline constexpr int kSafeportCount = 100;

inline constexpr char kMail[] = "Mail";
inline constexpr char kMailServer[] = "MailServer";
inline constexpr char kMailFrom[] = "From";
inline constexpr char kMailTo[] = "To";
// The login name for the mail server (empty: no login) and whether a send
// without encryption is refused (0 or 1). The password is never kept here.
inline constexpr char kMailUserName[] = "UserName";
inline constexpr char kMailRequireEncryption[] = "RequireEncryption";

// The main window's size section: 542 in lower-case hexadecimal.
inline constexpr char kWindowSize[] = "21e";
inline constexpr char kWindowWidth[] = "CX";
inline constexpr char kWindowHeight[] = "CY";

inline constexpr char kRegistryMonitor[] = "Registry monitor";

// The default each reader applies. Readers of one entry do not share a
// default; where two readers differ, each has its own constant.
namespace defaults {
inline constexpr int kRunMinimizedMainWindow = 0;  // main window at start
// The Options pages' own defaults of the design. The pages show the value the
// program acts on instead (kRunMinimizedMainWindow, kAnswerModeDetection),
// so that OK on an untouched page changes nothing.
inline constexpr int kRunMinimizedGeneralPage = 1;  // General page of the options
inline constexpr int kRunAtStartUp = 1;
inline constexpr int kEnabledRegmon = 1;
inline constexpr int kEnabledNetmon = 1;
inline constexpr int kResolveEnabled = 1;
inline constexpr int kEstablishedEnabled = 1;
inline constexpr int kWarningNotShow = 0;
inline constexpr int kLastActivePage = 1;
inline constexpr int kAnswerModeDetection = 0;    // detection settings reload
inline constexpr int kAnswerModeMonitorPage = 1;  // Monitor page of the options
inline constexpr int kWindowSize = 0;             // CX, CY: nothing stored
inline constexpr int kEventSyslog = 0;
inline constexpr int kReportLimit = 10;
inline constexpr int kLogFileLimit = 50;
inline constexpr int kLogFileKeep = 5;
inline constexpr int kWarnOnlyForScans = 0;
inline constexpr int kFragmentMemory = 4;
inline constexpr int kScanWindow = 60;
inline constexpr int kScanPorts = 5;
inline constexpr int kScanAddresses = 5;
inline constexpr int kWarningStyle = 0;
inline constexpr int kLogWindowLines = 100000;
inline constexpr int kNetstatAutoRefresh = 0;
inline constexpr int kCaptureRing = 32;
inline constexpr int kCaptureTimeout = 20;
}  // namespace defaults

}  // namespace vellox::profile
