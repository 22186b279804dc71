#include "report/EventFields.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/Endpoint.h"
#include "report/LocalZone.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

const char* DirectionText(Direction direction) {
    switch (direction) {
        case Incoming:
            return "incoming";
        case Outgoing:
            return "outgoing";
        default:
            return "foreign";
    }
}

}  // namespace

std::string FormatRfc3339(std::int64_t micros) {
    std::int64_t seconds = micros / 1000000;
    std::int64_t fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::tm& local = LocalTimeOf(static_cast<std::time_t>(seconds));
    const long east = local.tm_gmtoff;
    const long magnitude = std::labs(east);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<long long>(fraction),
                  east >= 0 ? '+' : '-', magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

const char* AttackCategory(const AttackEvent& event) {
    if (event.type == AttackPortScan || IsScanRecord(event.type)) {
        return "Detection of a Network Scan";
    }
    if (event.type == AttackBackOrifice && event.direction == Incoming) {
        return "Detection of a Network Scan";
    }
    return "A Network Trojan was detected";
}

EventRecord AttackEventRecord(const AttackEvent& event, const std::string& thisHost,
                              std::int64_t nowMicros) {
    // The same hacker and host texts as the five-line record.
    const bool sided = event.direction == Incoming || event.direction == Outgoing;
    const std::string source = event.sourceAddress.Text();
    const std::string destination = event.destinationAddress.Text();
    const std::string hackerIp = !sided                        ? IpAddress().Text()
                                 : event.direction == Outgoing ? destination
                                                               : source;
    const std::string hackerName = sided ? event.hackerName : "Error finding IP";
    const char* signature = AttackTypeText(event.type, event.direction);
    const char* proto = event.type == AttackSctpScan    ? "SCTP"
                        : event.protocol == ProtoUdp   ? "UDP"
                        : event.protocol == ProtoOther ? "IP"
                                                       : "TCP";

    EventRecord record;
    record.alert = true;
    record.fields = {
        {"timestamp",
         FormatRfc3339(event.frameTimeMicros != 0 ? event.frameTimeMicros : nowMicros)},
        {"event_type", "alert"},
        {"src_ip", source},
        {"src_port", std::to_string(event.sourcePort), true},
        {"dest_ip", destination},
        {"dest_port", std::to_string(event.destinationPort), true},
        {"proto", proto},
        {"direction", DirectionText(event.direction)},
        {"alert.signature", signature},
        {"alert.category", AttackCategory(event)},
        {"host", thisHost},
        {"hacker_ip", hackerIp},
        {"hacker_name", hackerName},
    };
    record.message = std::string(signature) + " from " + hackerIp + " (" + hackerName + "), " +
                     proto + " " + source + ":" + std::to_string(event.sourcePort) + " -> " +
                     destination + ":" + std::to_string(event.destinationPort);
    return record;
}

GuardEvent GuardEventFor(const std::string& question, const std::string& item,
                         const std::string& entry, const std::string& answer) {
    GuardEvent event;
    event.question = question;
    event.place = entry.empty() ? item : item + ": " + entry;
    event.answer = answer;
    event.timeMicros = WallTimeMicros();
    return event;
}

EventRecord GuardEventRecord(const GuardEvent& event, const std::string& thisHost) {
    EventRecord record;
    record.alert = false;
    record.fields = {
        {"timestamp", FormatRfc3339(event.timeMicros != 0 ? event.timeMicros : WallTimeMicros())},
        {"event_type", "autostart"},
        {"host", thisHost},
        {"autostart.place", event.place},
        {"autostart.question", event.question},
        {"autostart.answer", event.answer},
    };
    record.message = "Autostart change at " + event.place + ": answered " + event.answer;
    return record;
}

std::int64_t WallTimeMicros() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

std::string ThisHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace vellox
