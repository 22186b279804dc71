#pragma once
// Every text the Netstat and Process pages show: message boxes, headings,
// labels and formats. The pages take them from here.

namespace vellox::viewer_text {

// Caption of the viewers' message boxes.
inline constexpr char kCaption[] = "Vellox";

// A value the viewer may not read, or that the process does not have; its
// tip says which.
inline constexpr char kHiddenValue[] = "\xe2\x80\x94";  // an em dash

// Connection table: start-up and refresh.
inline constexpr char kWinsockFailed[] = "Could not initialize Winsock.";
inline constexpr char kLoadLibraryFailed[] =
    "Error calling LoadLibrary(...) #%d in CMainNetstat::LoadInetMibEntryPoints(). NetStat would "
    "not function properly.";
inline constexpr char kQueryEntryMissing[] =
    "Error calling SnmpExtensionQuery #%d in CMainNetstat::LoadInetMibEntryPoints(). NetStat "
    "would not function properly.";
inline constexpr char kInitEntryMissing[] =
    "Error calling SnmpExtensionInit #%d in CMainNetstat::LoadInetMibEntryPoints(). NetStat would "
    "not function properly.";
inline constexpr char kAgentInitFailed[] = "Could not initialize extension DLL.";
inline constexpr char kNotReady[] = "Initisaliztion of CMainNetstat was failed.";
inline constexpr char kCacheDelimiterMissing[] = "Error finding delimiter in existing cache.";

// Connection table: the list.
inline constexpr char kNetstatPageTitle[] = "MainNetstat";
struct Column {
    const char* heading;
    int width;
};
inline constexpr Column kNetstatColumns[] = {{"Protocol", 55},
                                             {"Local Address", 170},
                                             {"Remote Address", 170},
                                             {"State", 100},
                                             {"Process", 140}};
// An empty list after a refresh.
inline constexpr char kNoSockets[] =
    "No TCP connections or UDP sockets right now (F5 reads them again).";
inline constexpr char kProtocolTcp[] = "TCP";
inline constexpr char kProtocolUdp[] = "UDP";
inline constexpr char kUdpRemoteAddress[] = "*.*.*.*";
inline constexpr char kUdpState[] = "LISTENING";
inline constexpr char kAddressPortFormat[] = "%s:%s";
inline constexpr char kNoRemotePort[] = "0";
inline constexpr char kLocalhost[] = "localhost";
inline constexpr char kUnknownState[] = "???";
// After a listener's local address: who can reach it.
inline constexpr char kReachAllAddresses[] = " (all addresses)";
inline constexpr char kReachThisComputer[] = " (this computer only)";
inline constexpr char kReachOneAddress[] = " (this address only)";
inline constexpr char kReachAllAddressesTip[] =
    "Listens on every address of this computer: reachable from every network it is on, unless a "
    "firewall stops it.";
inline constexpr char kReachThisComputerTip[] =
    "Listens on a loopback address: only programs on this computer can reach it, not the "
    "network.";
inline constexpr char kReachOneAddressTip[] =
    "Listens on %s only: reachable from the network of that address.";
// An IPv6 address literal, kept apart from its port.
inline constexpr char kIpv6AddressFormat[] = "[%s]";
// The owning process: its name and PID; without one the em dash of
// kHiddenValue, with one of these tips.
inline constexpr char kOwnerFormat[] = "%s (%u)";
inline constexpr char kOwnerHiddenTip[] =
    "No process of yours holds this socket. It belongs to another user's process, which only "
    "root may see, or to none (a connection that is closing).";
inline constexpr char kNoOwnerTip[] =
    "No process holds this socket: the connection is closing, or the process that opened it has "
    "ended.";
inline constexpr char kOwnerEndedTip[] = "The process that held this socket has just ended.";

// Process list: the tree.
inline constexpr char kProcessPageTitle[] = "MainProcess";
inline constexpr Column kProcessColumns[] = {{"Process name", 137},
                                             {"Description", 170},
                                             {"Version", 70},
                                             {"Manufacturer", 130},
                                             {"Component", 250}};
// Beside them, the columns a Linux user expects (shown next to the name).
inline constexpr Column kProcessExtraColumns[] = {
    {"PID", 60}, {"User", 80}, {"CPU %", 55}, {"Memory", 80}, {"Command line", 250}};
inline constexpr char kCpuFormat[] = "%.1f";
inline constexpr char kMemoryFormat[] = "%.1f MiB";
inline constexpr char kLabelWarning[] = "Warning";
inline constexpr char kDeletedProgram[] =
    "Its program file was deleted after it started (often malware hiding its traces)";
inline constexpr char kMemfdProgram[] =
    "It runs from a memfd, a file that exists only in memory (typical of fileless malware)";
inline constexpr char kWorldWritableProgram[] = "It runs from a folder anyone may write in (%s)";
// A folder of its own below a shared one: the shared folder is what anyone may write in.
inline constexpr char kBelowSharedFolderProgram[] =
    "It runs from below %s, a folder anyone may write in (%s)";
inline constexpr char kLabelProcessId[] = "Process ID";
inline constexpr char kLabelFullPath[] = "Full Path";
inline constexpr char kLabelPriorityClass[] = "Priority Class";
inline constexpr char kLabelVersion[] = "Version";
inline constexpr char kLabelCreationTime[] = "Creation Time";
inline constexpr char kLabelKernelTime[] = "Kernel Time";
inline constexpr char kLabelUserTime[] = "User Time";
// After the priority class: the Linux scheduling it was read from.
inline constexpr char kNiceValue[] = "%s, nice %ld";
inline constexpr char kRealTimeScheduling[] = "%s, real-time scheduling (%s)";
inline constexpr char kIdleScheduling[] =
    "%s, runs only when nothing else wants the processor (SCHED_IDLE)";
inline constexpr char kProcessIdFormat[] = "%u";
inline constexpr char kVersionFormat[] = "%d.%d";
// After it: what the number is on Linux (the program file's ABI note).
inline constexpr char kKernelVersionNote[] = " (the oldest Linux kernel its program runs on)";
// "%d ms", widened: a long-running process passes 2^31 ms of processor time.
inline constexpr char kMillisecondsFormat[] = "%lld ms";
inline constexpr char kSystemIdleProcess[] = "System Idle Process";
// Who may: "root", or "alice (its user) or root".
inline constexpr char kOwnerOrRoot[] = "%s (its user) or root";
inline constexpr char kRootUser[] = "root";
inline constexpr char kProgramHiddenTip[] =
    "Only %s may see this process's program file and open files, so Vellox cannot show where it "
    "runs from or check that place.";
inline constexpr char kVersionHiddenTip[] = "Read from the program file, which only %s may see.";
inline constexpr char kKernelThreadTip[] =
    "A kernel thread: part of the kernel itself, it has no program file. kthreadd (PID 2) starts "
    "the kernel's threads and stands for them here.";
inline constexpr char kZombieTip[] =
    "The process has ended and waits for its parent to collect its exit status (a zombie); it "
    "has no program file any more.";
inline constexpr char kProgramUnreadableTip[] = "Its program file cannot be read: %s.";

// Process list: the context menu (menu 159), whose one item terminates.
inline constexpr int kProcessMenuId = 159;
inline constexpr char kProcessMenuDelete[] = "&Delete";

// Process list: termination.
inline constexpr int kConfirmTerminateId = 63019;
inline constexpr char kConfirmTerminate[] =
    "Are you sure you want to terminate this process?\nThis could result a data loss and make "
    "your system unstable. ";
// The process named in the question, before the question itself.
inline constexpr char kTerminateTargetFormat[] = "%s (PID %u)\n\n";
inline constexpr char kProcessReplaced[] =
    "%s (PID %u) is no longer running; its PID now belongs to another process.\nNothing was "
    "terminated. Refresh the list (F5) and try again.";
inline constexpr char kOpenProcessFailed[] = "OpenProcess() failed, Error #%lu";
inline constexpr char kTerminateProcessFailed[] = "TerminateProcess() failed, Error #%lu";
// The line after an error number: what it means here.
inline constexpr char kEndedAlready[] =
    "The process has already ended (no such process). Refresh the list (F5).";
inline constexpr char kOtherUsersProcess[] =
    "Not permitted: the process runs as %s, and only %s may end it.";
inline constexpr char kRaisedRightsProcess[] =
    "Not permitted: the process runs with rights you lack (a set-user-ID program, for "
    "example); only root may end it.";
inline constexpr char kInitProcess[] =
    "Not permitted: init (PID 1) starts and ends the system; the kernel ignores signals that "
    "would end it.";
inline constexpr char kKernelThreadProcess[] =
    "Not permitted: a kernel thread is part of the kernel, and no signal ends it.";
inline constexpr char kOtherFailure[] = "The system says: %s.";
inline constexpr int kUnableToTerminateId = 63020;
inline constexpr char kUnableToTerminate[] = "Unable to ternminate this process.";

}  // namespace vellox::viewer_text
