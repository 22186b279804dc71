#include "report/EventOutputs.h"

#include <atomic>

#include "engine/EngineServices.h"
#include "platform/ProfileNames.h"
#include "report/JsonEventLine.h"
#include "report/JsonText.h"

namespace vellox {
namespace {

std::atomic<EventOutputs*> currentOutputs{nullptr};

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

EventOutputs::EventOutputs(Notice notice) : notice_(std::move(notice)), host_(ThisHostName()) {}

EventOutputs::~EventOutputs() { Flush(); }

void EventOutputs::WriteJsonTo(const std::string& path) {
    json_ = std::make_unique<BufferedLineFile>(path, notice_);
    json_->Flush();  // created now, or the failure told now
}

void EventOutputs::SendToSystemLog(const std::string& identifier) {
    systemLog_ = OpenSystemLog(identifier, notice_);
}

void EventOutputs::SendToSystemLog(std::unique_ptr<SystemLog> log) { systemLog_ = std::move(log); }

void EventOutputs::ConfigureFromProfile(const SettingsStore& settings,
                                        const std::string& identifier) {
    namespace pn = profile;
    const std::string file = settings.GetProfileString(pn::kSettings, pn::kEventFile, "");
    if (!file.empty()) WriteJsonTo(file);
    if (settings.GetProfileInt(pn::kSettings, pn::kEventSyslog, pn::defaults::kEventSyslog) != 0) {
        SendToSystemLog(identifier);
    }
}

void EventOutputs::Attack(const AttackEvent& event) {
    const std::int64_t now = static_cast<std::int64_t>(EngineWallTime()) * 1000000;
    EventRecord record = AttackEventRecord(event, host_, now);
    if (!interface_.empty()) {
        // Where EVE has it: right after the time.
        record.fields.insert(record.fields.begin() + 1, EventField{"in_iface", interface_});
    }
    Publish(record);
}

void EventOutputs::Guard(const GuardEvent& event) { Publish(GuardEventRecord(event, host_)); }

void EventOutputs::Publish(const EventRecord& record) {
    if (json_) json_->Append(JsonEventLine(record));
    if (systemLog_) systemLog_->Send(SystemLogForm(record));
}

void EventOutputs::Flush() {
    if (json_) json_->Flush();
}

void EventOutputs::Reopen() {
    if (json_) json_->Reopen();
}

bool EventOutputs::FilesSettled() { return !json_ || json_->Settled(); }

std::uint64_t EventOutputs::CloseFiles() { return json_ ? json_->Close() : 0; }

void SetEventOutputs(EventOutputs* outputs) { currentOutputs.store(outputs); }

EventOutputs* CurrentEventOutputs() { return currentOutputs.load(); }

void PublishGuardEvent(const GuardEvent& event) {
    if (EventOutputs* outputs = CurrentEventOutputs()) outputs->Guard(event);
}

}  // namespace vellox
