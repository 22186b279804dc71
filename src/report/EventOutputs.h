#pragma once
// Where events go besides the log window and vellox.log: a file of JSON
// lines and the system log. A program sets them up once before the monitor
// starts; every output fails on its own, so an event always reaches the others.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/AttackEvent.h"
#include "platform/BufferedLineFile.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"
#include "report/EventFields.h"
#include "report/JsonEventLine.h"

namespace vellox {

class EventOutputs {
  public:
    using Notice = std::function<void(const std::string&)>;

    // `notice` hears each output's failures (once per stretch of failures).
    explicit EventOutputs(Notice notice);
    ~EventOutputs();  // writes what is pending

    // JSON lines to `path` ("-": standard output); false (and told) when
    // the file cannot be written now.
    bool WriteJsonTo(const std::string& path);
    // Each event to the journal or syslog as `identifier`, with `facility`
    // (syslog(3)'s value; auth unless set).
    void SendToSystemLog(const std::string& identifier, int facility = kDefaultSyslogFacility);
    // A system log of a test's own instead of the real one.
    void SendToSystemLog(std::unique_ptr<SystemLog> log);

    void Attack(const AttackEvent& event);
    void HeldBack(const HeldBackSummary& summary);
    void Guard(const GuardEvent& event);
    void Stats(const MonitorStats& stats);
    // Writes pending lines now (at the end of a run, or before a look at the file).
    void Flush();
    // Opens the JSON file again by its name (after log rotation, on SIGHUP).
    void Reopen();
    // True when no line waits for the JSON file's lock (BufferedLineFile::Settled).
    bool FilesSettled();
    // Writes what waits (the lock waited for briefly) and closes the JSON
    // file; returns the events it lost. Later events go to the system log only.
    std::uint64_t CloseFiles();

    // The outputs the profile names ("Settings"/"EventFile", "EventSyslog").
    void ConfigureFromProfile(const SettingsStore& settings, const std::string& identifier);

    // The interface the events were seen on ("in_iface"); none when empty.
    void SetInterface(const std::string& name);
    // The capture file being replayed ("pcap_filename", and each alert's
    // "pcap_cnt"); none when empty.
    void SetCaptureFile(const std::string& name);
    // The sensor's name in every event ("sensor"); the host name unless set.
    void SetSensor(const std::string& name);

    bool Active() const { return json_ != nullptr || systemLog_ != nullptr; }

    // Event lines an output gave up so far (the system log's refused
    // messages, the JSON file's lines beyond its waiting room).
    std::uint64_t LinesLost();

  private:
    void Publish(EventRecord record);
    // The fields every event has: "in_iface" after the time, the others
    // (then "event_id") at the end.
    std::vector<EventField> EndFields() const;
    void AddOutputFields(EventRecord& record, std::uint64_t eventNumber) const;
    void ToSystemLog(const EventRecord& record);
    void MakeAttackLineParts();

    Notice notice_;
    std::string host_;
    std::string sensor_;
    std::string interface_;
    std::string captureFile_;
    std::string idPrefix_;  // random for each run, so ids stay unique over a fleet
    std::atomic<std::uint64_t> idCounter_{0};
    std::atomic<std::uint64_t> systemLogLost_{0};
    AttackLineParts attackLine_;  // the fields above, as every attack line has them
    std::unique_ptr<BufferedLineFile> json_;
    std::unique_ptr<SystemLog> systemLog_;
};

// The program's outputs, used by ShowAttack and the guard; nullptr: none.
void SetEventOutputs(EventOutputs* outputs);
EventOutputs* CurrentEventOutputs();
// The guard's answer to every output that is set.
void PublishGuardEvent(const GuardEvent& event);

}  // namespace vellox
