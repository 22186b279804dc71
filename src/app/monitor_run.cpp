#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "engine/AttackReport.h"
#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "engine/Station.h"
#include "monitor_guard.h"
#include "monitor_host.h"
#include "monitor_window_socket.h"
#include "monitor_options.h"
#include "monitor_capturing_thread.h"
#include "platform/CaptureSource.h"
#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/LinkType.h"
#include "platform/OfflineDriver.h"
#include "platform/PcapDriver.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "platform/UdpSender.h"
#include "report/ConsoleReportTarget.h"
#include "report/EventOutputs.h"
#include "report/EventOutputsSink.h"
#include "report/LogFileSink.h"
#include "report/ReportPipeline.h"
#include "report/TargetReportSink.h"

#if __has_include("platform/FileKeyStore.h")
#include "platform/FileKeyStore.h"
#include "platform/SettingsFolder.h"
#include "regmon/GuardBaseline.h"
#define VELLOX_MONITOR_FILE_STORE 1
#else
#include "platform/MemoryKeyStore.h"
#endif

namespace vellox {

namespace {

#ifdef VELLOX_MONITOR_FILE_STORE
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return "/";
}

std::string ConfigFolder(const std::string& home) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    return home + "/.config";
}
#endif

// Why the capture of `dataLink` cannot be played with `options`; empty when it can.
std::string CaptureProblem(const MonitorOptions& options, int dataLink) {
    const std::optional<LinkType> link = LinkTypeOfDataLink(dataLink);
    const std::string name = options.readFile == "-" ? "standard input" : options.readFile;
    if (!link) {
        return name + ": frames of link type " + DataLinkName(dataLink) +
               " cannot be decoded (Ethernet, Linux cooked and raw IP captures can)";
    }
    if (*link == LinkType::RawIp && options.stationIps.empty()) {
        return name +
               ": a raw IP capture does not tell which frames are the station's; "
               "name its addresses with --station-ip ADDRESS";
    }
    if (*link == LinkType::Ethernet && !options.haveStation && options.stationIps.empty()) {
        return name + ": an Ethernet capture needs --station MAC or --station-ip ADDRESS";
    }
    return {};
}

}  // namespace

int RunHeadlessMonitor(const MonitorOptions& options) {
    const bool offline = !options.readFile.empty();

    // Stop signals are taken by this thread alone, never in a handler, so
    // that the stop request can use the ordinary event.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);  // the monitor thread's "I have ended"
    sigaddset(&stopSignals, SIGHUP);   // the event file was rotated
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The capture is opened here, once, so that its faults are told before
    // anything starts, and a FIFO's writer can be waited for with an ear
    // for stop signals.
    std::shared_ptr<std::unique_ptr<CaptureSource>> capture;
    auto cancelReads = std::make_shared<std::atomic<bool>>(false);
    if (offline) {
        bool stopped = false;
        auto keepWaiting = [&stopSignals, &stopped] {
            const struct timespec now = {0, 0};
            const int signal = sigtimedwait(&stopSignals, nullptr, &now);
            stopped = signal == SIGINT || signal == SIGTERM;
            return !stopped;
        };
        std::string reason;
        std::uint32_t error = 0;
        capture = std::make_shared<std::unique_ptr<CaptureSource>>(
            CaptureSource::Open(options.readFile, keepWaiting, reason, error, cancelReads));
        if (!*capture) {
            std::fprintf(stderr, "vellox-monitor: %s\n", reason.c_str());
            return stopped ? 1 : 2;
        }
        const std::string problem = CaptureProblem(options, (*capture)->dataLink());
        if (!problem.empty()) {
            std::fprintf(stderr, "vellox-monitor: %s\n", problem.c_str());
            return 2;
        }
        CaptureLinkType = *LinkTypeOfDataLink((*capture)->dataLink());
        StationAddressKnown = options.haveStation;
        SetStationIpAddresses(options.stationIps);
    }

    // The monitor thread comes first and alone holds the capture right.
    const pthread_t mainThread = pthread_self();
    CapturingThread monitor([mainThread] { pthread_kill(mainThread, SIGUSR1); });
    // Desktop windows may attach to a live monitor.
    std::unique_ptr<WindowSocket> windows;
    if (!options.windowSocket.empty()) {
        windows = std::make_unique<WindowSocket>();
        std::string problem;
        if (!windows->Open(options.windowSocket, options.interfaceName, problem)) {
            std::fprintf(stderr, "vellox-monitor: %s\n", problem.c_str());
            return 2;
        }
    }

#ifdef VELLOX_MONITOR_FILE_STORE
    const std::string home = HomeFolder();
    FileKeyStore store(home, ConfigFolder(home));
    std::string baselineFile;
    {
        FileKeyStoreRoots roots;
        roots.config = ConfigFolder(home);
        const std::string folder = ProfileFolder(roots);
        baselineFile = folder + "/" + kGuardBaselineName;
        if (const std::string problem = SettingsFolderProblem(folder);
            !problem.empty() && !options.quietSettingsWarning) {
            std::fprintf(stderr, "vellox-monitor: %s\n",
                         SettingsFolderWarning(folder, problem).c_str());
        }
    }
#else
    MemoryKeyStore store;  // this build has no settings files: the readers' defaults apply
    const std::string baselineFile;
#endif
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    // JSON lines and the system log beside the text lines (the guard's too);
    // with "--json -" the JSON owns standard output and the monitor's text
    // goes to standard error.
    std::unique_ptr<EventOutputs> outputs;
    if (!options.jsonFile.empty() || options.syslog) {
        const std::string prefix =
            "vellox-monitor: " + (options.oneOfSeveral ? options.interfaceName + ": " : "");
        outputs = std::make_unique<EventOutputs>([prefix](const std::string& notice) {
            std::fprintf(stderr, "%s%s\n", prefix.c_str(), notice.c_str());
        });
        if (!offline) outputs->SetInterface(options.interfaceName);
        if (!options.jsonFile.empty()) outputs->WriteJsonTo(options.jsonFile);
        if (options.syslog) outputs->SendToSystemLog("vellox-monitor");
        SetEventOutputs(outputs.get());
    }
    if (options.guard && options.interfaceName.empty()) {
        const int code = RunGuardOnly(store, options, baselineFile);
        SetEventOutputs(nullptr);
        SetProfile(nullptr);
        return code;
    }
    std::unique_ptr<HeadlessGuard> guard;
    if (options.guard) {
        guard = std::make_unique<HeadlessGuard>(store, options.answer, baselineFile);
        if (!guard->Start()) guard.reset();
    }

    NoHostResolver noNames;
    DiscardingUdpSender noAnswers;
    NoDialUp noHangUp;
    if (!options.resolve) SetEngineResolver(&noNames);
    if (offline) {
        // A recorded capture is evidence, not a live peer: never answer it.
        SetEngineAnswerSender(&noAnswers);
        SetEngineDialUp(&noHangUp);
    }
    GetDetectionSettings(true);

    std::atomic<bool> readToTheEnd{false};
    if (offline) {
        const std::string path = options.readFile;
        std::uint8_t station[6];
        for (int i = 0; i < 6; ++i) station[i] = options.station[i];
        SetPacketDriverFactory(
            [path, station, capture, &readToTheEnd]() -> std::unique_ptr<PacketDriver> {
                return std::make_unique<OfflineDriver>(std::move(*capture), path, station,
                                                       [&readToTheEnd](bool whole) {
                                                           readToTheEnd = whole;
                                                           StopEvent.Set();
                                                       });
            });
    } else {
        SetPacketDriverFactory(
            []() -> std::unique_ptr<PacketDriver> { return std::make_unique<PcapDriver>(); });
    }

    // A capture file's lines are written in batches, with every pass of the
    // wait below (a tenth of a second) and at the end; a live monitor's at
    // once, each report's five lines in one piece.
    using Flushing = ConsoleReportTarget::Flushing;
    ConsoleReportTarget target(options.jsonFile == "-" ? stderr : stdout,
                               offline ? Flushing::ByOwner : Flushing::EachLine);
    // Reports go to standard output, vellox.log and the event outputs in
    // order; names only with --resolve, on workers, so that a slow resolver
    // never holds the capture.
    ReportPipeline reports;
    TargetReportSink console(target);
    LogFileSink logFile(target, /*batched=*/offline);
    EventOutputsSink events;
    reports.AddSink(console);
    reports.AddSink(logFile);
    reports.AddSink(events);
    if (windows) reports.AddSink(*windows);
    std::unique_ptr<NameResolver> names;
    if (options.resolve) {
        names = std::make_unique<NameResolver>(EngineResolver());
        reports.LookUpNames(*names, std::chrono::milliseconds(kNameLookupTimeLimitMs));
    }
    target.UsePipeline(&reports);
    HeadlessHost host(offline ? options.readFile : options.interfaceName, target);
    PrepareMonitor();
    monitor.Run(host);

    const struct timespec pass = {0, 100 * 1000 * 1000};
    bool stopRequested = false;
    int passes = 0;
    if (guard) guard->Check();
    while (!MonitorEnded()) {
        int signal = sigtimedwait(&stopSignals, nullptr, &pass);
        if (signal == SIGINT || signal == SIGTERM) {
            stopRequested = true;
            RequestMonitorStop();
            *cancelReads = true;  // a writer gone quiet must not hold the stop up
        }
        if (signal == SIGHUP && outputs) outputs->Reopen();
        if (offline) {
            logFile.Flush();
            target.Flush();
        }
        if (windows) windows->Serve(PacketsProcessed.load(), BuffersFree.load());
        // The guard checks once a second between the waits.
        if (guard && ++passes % 10 == 0) guard->Check();
    }
    monitor.Join();
    reports.Finish();
    target.UsePipeline(nullptr);
    logFile.Flush();
    target.Flush();
    SetEventOutputs(nullptr);
    outputs.reset();  // the last events reach the file before the exit
    if (guard) guard->StoreBaseline();

    SetPacketDriverFactory(nullptr);
    SetEngineResolver(nullptr);
    SetEngineAnswerSender(nullptr);
    SetEngineDialUp(nullptr);
    SetProfile(nullptr);
    if (!MonitorEverReceived()) return 1;
    if (!offline) return 0;
    // A file counts as read only when the player reached its end; a stop
    // request that came first leaves the end handler unrun.
    if (readToTheEnd) return 0;
    return stopRequested ? 1 : 2;
}

}  // namespace vellox
