#include <pthread.h>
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
#include "monitor_config.h"
#include "monitor_guard.h"
#include "monitor_health.h"
#include "monitor_interface_lock.h"
#include "monitor_host.h"
#include "monitor_window_socket.h"
#include "monitor_options.h"
#include "monitor_capturing_thread.h"
#include "platform/CaptureSource.h"
#include "platform/CaptureStatistics.h"
#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/LinkType.h"
#include "platform/OfflineDriver.h"
#include "platform/PcapDriver.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"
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
#include "platform/UserHome.h"
#include "regmon/GuardBaseline.h"
#define VELLOX_MONITOR_FILE_STORE 1
#else
#include "platform/MemoryKeyStore.h"
#endif

namespace vellox {

namespace {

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

// At the end of a capture file, the records and events that wait for a file
// another program keeps locked are waited for, until they are written or a
// stop signal comes; a stopped monitor, or a full disk, is not waited for.
void WaitForOutputs(LogFileSink& logFile, EventOutputs* outputs, const sigset_t& stopSignals) {
    const struct timespec pass = {0, 100 * 1000 * 1000};
    auto settled = [&] {
        return logFile.Settled() && (outputs == nullptr || outputs->FilesSettled());
    };
    // Written out first: what only waits in a buffer is not worth a pass.
    for (;;) {
        logFile.Flush();
        if (outputs != nullptr) outputs->Flush();
        if (settled()) return;
        const int signal = sigtimedwait(&stopSignals, nullptr, &pass);
        if (signal == SIGINT || signal == SIGTERM) return;
    }
}

// Closes the file outputs; what they could not write is told, and makes the
// exit status 3 when the run had gone well otherwise.
int CloseOutputs(LogFileSink& logFile, EventOutputs* outputs, int code) {
    const std::uint64_t records = logFile.Close();
    const std::uint64_t events = outputs != nullptr ? outputs->CloseFiles() : 0;
    if (records == 0 && events == 0) return code;
    std::string lost;
    if (records > 0) lost = std::to_string(records) + " records of vellox.log";
    if (events > 0) {
        lost += (lost.empty() ? "" : " and ") + std::to_string(events) + " event lines";
    }
    std::fprintf(stderr, "vellox-monitor: %s could not be written and are lost\n",
                 lost.c_str());
    return code == 0 ? 3 : code;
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

    // A second live monitor of the interface here would write every record twice.
    InterfaceLock lock;
    if (!offline) {
        std::string message;
        const InterfaceLock::Result taken = lock.Take(options.interfaceName, message);
        if (taken == InterfaceLock::Result::HeldByAnother) {
            std::fprintf(stderr, "vellox-monitor: %s\n", message.c_str());
            return 5;
        }
        if (taken == InterfaceLock::Result::Unavailable) {
            std::fprintf(stderr, "vellox-monitor: %s\n", message.c_str());
        }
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
    FileKeyStoreRoots roots;
    roots.home = OwnHomeFolder();
    roots.config = OwnConfigFolder(roots.home);
    roots.profile = options.stateDir;
    FileKeyStore store(roots);
    std::string baselineFile;
    {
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
    // The fleet's file stands behind the instance's profile (checked by main).
    MonitorConfig config;
    {
        const bool named = !options.configFile.empty();
        std::string error;
        if (!config.Load(named ? options.configFile : kDefaultConfigFile, named, error)) {
            std::fprintf(stderr, "vellox-monitor: %s\n", error.c_str());
            return 2;
        }
    }
    settings.SetFallback(&config.Settings());
    SetProfile(&settings);
    // The profile's outputs ("EventFile", "EventSyslog") unless the command line names them.
    const std::string jsonFile =
        !options.jsonFile.empty()
            ? options.jsonFile
            : settings.GetProfileString(profile::kSettings, profile::kEventFile, "");
    const bool syslog = options.syslog || settings.GetProfileInt(profile::kSettings,
                                                                 profile::kEventSyslog,
                                                                 profile::defaults::kEventSyslog) != 0;
    // JSON lines and the system log beside the text lines (the guard's too);
    // with "--json -" the JSON owns standard output and the monitor's text
    // goes to standard error.
    std::unique_ptr<EventOutputs> outputs;
    if (!jsonFile.empty() || syslog) {
        const std::string prefix =
            "vellox-monitor: " + (options.oneOfSeveral ? options.interfaceName + ": " : "");
        outputs = std::make_unique<EventOutputs>([prefix](const std::string& notice) {
            std::fprintf(stderr, "%s%s\n", prefix.c_str(), notice.c_str());
        });
        if (!offline) outputs->SetInterface(options.interfaceName);
        if (offline) outputs->SetCaptureFile(options.readFile);
        outputs->SetSensor(!options.sensor.empty() ? options.sensor : config.Sensor());
        // A file that cannot be written at the start stops the run: a
        // sensor must not look quiet while its events go nowhere.
        if (!jsonFile.empty() && !outputs->WriteJsonTo(jsonFile)) {
            SetProfile(nullptr);
            return 2;
        }
        // So does a system log that no one runs: its events would be lost unsaid.
        if (syslog) {
            if (const std::string problem = SystemLogProblem(); !problem.empty()) {
                std::fprintf(stderr, "%sno events can go to the system log (%s): %s\n",
                             prefix.c_str(), options.syslog ? "--syslog" : "EventSyslog=1",
                             problem.c_str());
                SetProfile(nullptr);
                return 2;
            }
            const std::string facility =
                !options.syslogFacility.empty() ? options.syslogFacility : config.SyslogFacility();
            outputs->SendToSystemLog("vellox-monitor", facility.empty()
                                                           ? kDefaultSyslogFacility
                                                           : *SyslogFacilityNamed(facility));
        }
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
    ConsoleReportTarget target(jsonFile == "-" ? stderr : stdout,
                               offline ? Flushing::ByOwner : Flushing::EachLine);
    // Reports go to standard output, vellox.log and the event outputs in
    // order; names only with --resolve, on workers, so that a slow resolver
    // never holds the capture.
    ReportPipeline reports;
    TargetReportSink console(target);
    LogFileSink logFile(target, /*batched=*/offline);
    EventOutputsSink events;
    MonitorHealth health({options.statsIntervalSeconds, options.metricsFile,
                          offline ? options.readFile : options.interfaceName,
                          options.dropLineSeconds},
                         outputs.get(), target);
    reports.AddSink(console);
    // After each report's lines, so that what it says of the file follows them.
    reports.AddSink(logFile);
    // The event line is made beside the text lines and the record.
    reports.AddSink(events, /*ownThread=*/true);
    reports.AddSink(health.Counter());
    reports.TellLossesTo(target);
    // A capture file waits for the outputs; a live capture never does.
    reports.WaitWhenFull(offline);
    health.CountLossesOf(reports);
    if (windows) reports.AddSink(*windows);
    std::unique_ptr<NameResolver> names;
    if (options.resolve) {
        names = std::make_unique<NameResolver>(EngineResolver());
        reports.LookUpNames(*names, std::chrono::milliseconds(kNameLookupTimeLimitMs));
    }
    target.UsePipeline(&reports);
    HeadlessHost host(offline ? options.readFile : options.interfaceName, target);
    PrepareMonitor();
    SetInterfaceFollowing(!offline);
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
        if (windows) {
            windows->Serve(PacketsProcessed.load(), BuffersFree.load(), LatestCaptureStatistics(),
                           reports.ReportsLost());
        }
        // The guard checks once a second between the waits.
        // A change event is checked at this pass; the timed check each second.
        const bool timed = ++passes % 10 == 0;
        if (guard && (guard->TakeChangeEvents() || timed)) guard->Check();
        health.Pass();
    }
    monitor.Join();
    reports.Finish();
    health.Finish();
    if (const std::uint64_t lost = reports.ReportsLost(); lost > 0) {
        std::fprintf(stderr, "vellox-monitor: %llu reports were lost: the attacks came faster "
                             "than their reports could be written\n",
                     static_cast<unsigned long long>(lost));
    }
    target.UsePipeline(nullptr);
    logFile.Flush();
    target.Flush();
    if (offline && !stopRequested) WaitForOutputs(logFile, outputs.get(), stopSignals);
    SetEventOutputs(nullptr);
    int code;
    if (!MonitorEverReceived()) {
        code = 1;
    } else if (MonitorCaptureLost()) {
        code = 4;  // its interface went away and was not back
    } else if (!offline || readToTheEnd) {
        // A file counts as read only when the player reached its end; a stop
        // request that came first leaves the end handler unrun.
        code = 0;
    } else {
        code = stopRequested ? 1 : 2;
    }
    code = CloseOutputs(logFile, outputs.get(), code);
    outputs.reset();
    if (guard) guard->StoreBaseline();

    SetPacketDriverFactory(nullptr);
    SetEngineResolver(nullptr);
    SetEngineAnswerSender(nullptr);
    SetEngineDialUp(nullptr);
    SetProfile(nullptr);
    return code;
}

}  // namespace vellox
