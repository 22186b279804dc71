/*
 * Completes events with the fields of this run and sends them to a JSON line file, the system log,
 * or both. Attack takes the short way for JSON, writing the line from the event and parts rendered
 * beforehand, and builds an EventRecord only for the system log. Held-back summaries, guard
 * answers and statistics go through Publish, which makes one record for both outputs. Both ways
 * draw from the same counter, so an event has one event_id wherever it appears.
 */
#include "report/EventOutputs.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "platform/VersionBanner.h"
#include "report/JsonText.h"

namespace vellox {
namespace {

// Borrowed, not owned: the object must outlive its registration here, and storing nullptr ends it.
std::atomic<EventOutputs*> currentOutputs{nullptr};

// Keeps the order of the fields but not their number flag: every value goes to the system log as
// text.
SystemLogEntry SystemLogForm(const EventRecord& record) {
    SystemLogEntry entry;
    entry.warning = record.alert;
    entry.message = SanitizeUtf8(record.message);
    for (const EventField& field : record.fields) {
        entry.fields.emplace_back(field.name, SanitizeUtf8(field.value));
    }
    return entry;
}

}  // namespace

// 16 hex digits from the kernel's random source (the clock and the process
// id if it has none to give).
std::string RandomPrefix() {
    std::uint64_t value = 0;
    // A short read counts as a failure, just like -1, so a half-filled value is not used.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // The process id keeps two monitors apart even if they start in the same microsecond.
        value = static_cast<std::uint64_t>(WallTimeMicros()) * 1000003u ^
                static_cast<std::uint64_t>(getpid());
    }
    // Room for 16 digits and the NUL; zero padding keeps the prefix the same length for every
    // value.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

EventOutputs::EventOutputs(Notice notice)
    : notice_(std::move(notice)), host_(ThisHostName()), idPrefix_(RandomPrefix()) {
    // Made here as well as in the setters, so Attack has its parts even when no setter is called.
    MakeAttackLineParts();
}

EventOutputs::~EventOutputs() { Flush(); }

bool EventOutputs::WriteJsonTo(const std::string& path) {
    json_ = std::make_unique<BufferedLineFile>(path, notice_);
    return json_->Flush();  // created now, or the failure told now
}

void EventOutputs::SendToSystemLog(const std::string& identifier, int facility) {
    systemLog_ = OpenSystemLog(identifier, notice_, facility);
}

void EventOutputs::SendToSystemLog(std::unique_ptr<SystemLog> log) { systemLog_ = std::move(log); }

void EventOutputs::ConfigureFromProfile(const SettingsStore& settings,
                                        const std::string& identifier) {
    namespace pn = profile;
    const std::string file = settings.GetProfileString(pn::kSettings, pn::kEventFile, "");
    // The result is not passed on; a failure reaches the user through notice_.
    if (!file.empty()) WriteJsonTo(file);
    if (settings.GetProfileInt(pn::kSettings, pn::kEventSyslog, pn::defaults::kEventSyslog) != 0) {
        SendToSystemLog(identifier);
    }
}

void EventOutputs::SetInterface(const std::string& name) {
    interface_ = name;
    // Attack's JSON lines use only the prepared parts, so without this they would keep the old
    // name. The parts are replaced without a lock, so set names before other threads publish
    // events.
    MakeAttackLineParts();
}

void EventOutputs::SetCaptureFile(const std::string& name) {
    captureFile_ = name;
    MakeAttackLineParts();
}

void EventOutputs::SetSensor(const std::string& name) {
    sensor_ = name;
    MakeAttackLineParts();
}

// Used for both the records and the prepared JSON tail, so the two outputs end in the same fields.
// Without a sensor name the host name takes its place.
std::vector<EventField> EventOutputs::EndFields() const {
    std::vector<EventField> fields;
    if (!captureFile_.empty()) fields.push_back({"pcap_filename", captureFile_});
    fields.push_back({"sensor", sensor_.empty() ? host_ : sensor_});
    fields.push_back({"vellox_version", kVersionText});
    return fields;
}

void EventOutputs::AddOutputFields(EventRecord& record, std::uint64_t eventNumber) const {
    // The insertion needs a record that already has its timestamp as first field; on an empty list
    // begin() + 1 would be past the end.
    if (!interface_.empty()) {
        // Where the alert format has it: right after the time.
        record.fields.insert(record.fields.begin() + 1, EventField{"in_iface", interface_});
    }
    for (EventField& field : EndFields()) record.fields.push_back(std::move(field));
    // Random for each run, so ids stay unique over a fleet.
    std::string id(idPrefix_.size() + 16, '0');
    // The prefix fills the first 16 places, and the event number goes into the 16 after it.
    std::memcpy(id.data(), idPrefix_.data(), idPrefix_.size());
    WriteEventNumber(id.data() + idPrefix_.size(), eventNumber);
    record.fields.push_back({"event_id", std::move(id)});
}

// The same fields, rendered once for every attack line.
void EventOutputs::MakeAttackLineParts() {
    AttackLineParts parts;
    if (!interface_.empty()) {
        const EventField field{"in_iface", interface_};
        AppendJsonMembers(parts.interface, &field, &field + 1);
    }
    AppendJsonString(parts.host, host_);
    // The same condition as for pcap_cnt in Attack: a frame number is given only along with the
    // file it counts in.
    parts.frameNumbers = !captureFile_.empty();
    const std::vector<EventField> end = EndFields();
    AppendJsonMembers(parts.tail, end.data(), end.data() + end.size());
    // The tail stops inside the event_id string: the writer of the line must add the event number
    // and close the quote.
    parts.tail += ",\"event_id\":\"";
    parts.tail += idPrefix_;
    attackLine_ = std::move(parts);
}

void EventOutputs::Attack(const AttackEvent& event) {
    // Whole seconds turned into microseconds, used only when the frame has no time of its own; the
    // 0 is then never read.
    const std::int64_t now =
        event.frameTimeMicros != 0 ? 0 : static_cast<std::int64_t>(EngineWallTime()) * 1000000;
    // fetch_add returns the old value, so the first event is number 1. Drawn once, before either
    // output, so both name the same event.
    const std::uint64_t number = idCounter_.fetch_add(1) + 1;
    if (json_) {
        // The line straight from the event, in a buffer each thread keeps.
        thread_local std::string line;
        json_->Append(WriteAttackJsonLine(line, event, attackLine_, number, now));
    }
    if (systemLog_) {
        EventRecord record = AttackEventRecord(event, host_, now);
        // Added before the output fields, so it stands ahead of pcap_filename.
        if (!captureFile_.empty() && event.frameNumber != 0) {
            record.fields.push_back({"pcap_cnt", std::to_string(event.frameNumber), true});
        }
        AddOutputFields(record, number);
        ToSystemLog(record);
    }
}

void EventOutputs::HeldBack(const HeldBackSummary& summary) {
    // Each type's record is published on its own and so gets its own event_id.
    for (EventRecord& record : HeldBackEventRecords(summary, host_)) Publish(std::move(record));
}

void EventOutputs::Guard(const GuardEvent& event) { Publish(GuardEventRecord(event, host_)); }

void EventOutputs::Stats(const MonitorStats& stats) { Publish(StatsEventRecord(stats, host_)); }

void EventOutputs::Publish(EventRecord record) {
    record.fields.reserve(record.fields.size() + 5);  // the fields added, without moving twice
    AddOutputFields(record, idCounter_.fetch_add(1) + 1);
    if (json_) {
        // Each thread's line is made in a buffer it keeps, not one of its own.
        thread_local std::string line;
        // The line is appended to, so the previous event must go first; clearing keeps the
        // buffer's room.
        line.clear();
        AppendJsonEventLine(line, record);
        json_->Append(line);
    }
    if (systemLog_) ToSystemLog(record);
}

void EventOutputs::ToSystemLog(const EventRecord& record) {
    // A failed send is only counted, not tried again; the count shows up in LinesLost.
    if (!systemLog_->Send(SystemLogForm(record))) systemLogLost_.fetch_add(1);
}

std::uint64_t EventOutputs::LinesLost() {
    return systemLogLost_.load() + (json_ ? json_->DroppedLines() : 0);
}

void EventOutputs::Flush() {
    // Only the JSON file holds lines back; system log entries are sent as they come.
    if (json_) json_->Flush();
}

void EventOutputs::Reopen() {
    if (json_) json_->Reopen();
}

// Without a file there is nothing to wait for, which counts as settled.
bool EventOutputs::FilesSettled() { return !json_ || json_->Settled(); }

std::uint64_t EventOutputs::CloseFiles() { return json_ ? json_->Close() : 0; }

void SetEventOutputs(EventOutputs* outputs) { currentOutputs.store(outputs); }

EventOutputs* CurrentEventOutputs() { return currentOutputs.load(); }

void PublishGuardEvent(const GuardEvent& event) {
    // The pointer is read once, so the test and the call see the same object. With no outputs set,
    // the event is dropped.
    if (EventOutputs* outputs = CurrentEventOutputs()) outputs->Guard(event);
}

}  // namespace vellox
