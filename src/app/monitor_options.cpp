#include "monitor_options.h"

#include <cstring>
#include <optional>

#include "engine/Station.h"
#include "monitor_guard.h"
#include "platform/HardwareAddress.h"

namespace vellox {

const char kMonitorUsage[] =
    "usage: vellox-monitor --read FILE [--station MAC] [--station-ip ADDRESS]... [--resolve]\n"
    "       vellox-monitor --interface NAME [--interface NAME...] [--resolve]\n"
    "       vellox-monitor --guard [--once] [--answer ask|keep|undo] [--interface NAME]\n"
    "       the first two with --json FILE and --syslog for machine-readable events\n"
    "\n"
    "Watches a capture file or a live network interface for NetBus, Back Orifice\n"
    "and port-scan attacks, like the desktop program without its window.\n"
    "\n"
    "  --read FILE          play a pcap or pcapng capture (Ethernet, Linux cooked\n"
    "                       or raw IP); \"-\" or a FIFO is read as it arrives; no\n"
    "                       answer is sent and no connection is hung up\n"
    "  --station MAC        the watched station's hardware address in FILE,\n"
    "                       six hexadecimal pairs separated by \":\" or \"-\"\n"
    "  --station-ip ADDRESS one of the station's IPv4 or IPv6 addresses (repeat\n"
    "                       for more); frames whose link header does not name\n"
    "                       the station are its own by these. An Ethernet\n"
    "                       capture needs --station or --station-ip, a raw IP\n"
    "                       one --station-ip; a cooked one tells the direction\n"
    "  --interface NAME     capture on a live Ethernet interface (needs the right\n"
    "                       to capture); answers follow the settings; give it\n"
    "                       once for each interface to watch\n"
    "  --json FILE          also write each event as a line of JSON to FILE\n"
    "                       (\"-\": standard output; the log lines then go to\n"
    "                       standard error); SIGHUP opens FILE again\n"
    "  --syslog             also send each event to the journal or syslog\n"
    "  --window-socket PATH with one --interface: desktop windows of root and of\n"
    "                       the vellox group may attach to PATH and show the reports\n"
    "  --resolve            look up the attackers' host names\n"
    "  --guard              guard the places programs start from at login, like the\n"
    "                       Registry page: asks about every change since the last\n"
    "                       accepted state, once a second\n"
    "  --once               with --guard: compare once, answer, store and end\n"
    "  --answer MODE        with --guard: keep (accept every change; the default\n"
    "                       when standard input is no terminal), undo (answer No\n"
    "                       to every question) or ask (on the terminal)\n"
    "  --help               show this text\n"
    "\n"
    "Log lines go to standard output, attack records to vellox.log in the\n"
    "current folder. Ends at the end of FILE or on SIGINT/SIGTERM.\n"
    "\n"
    "Exit status: 0 when FILE was read to its end (live: the monitor ran and was\n"
    "stopped), 1 when it was stopped before the end or could not start, 2 for\n"
    "bad options and for a capture that cannot be read or turns out unreadable\n"
    "part way (what was read before is reported).\n";

bool ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error) {
    options = MonitorOptions{};
    bool haveRead = false;
    bool haveInterface = false;
    bool haveStation = false;
    bool haveStationIp = false;
    bool haveAnswer = false;
    options.answer = DefaultGuardAnswerMode();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = argument + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        } else if (argument == "--resolve") {
            options.resolve = true;
        } else if (argument == "--guard" || argument == "--once") {
            (argument == "--guard" ? options.guard : options.once) = true;
        } else if (argument == "--answer") {
            std::string mode;
            if (haveAnswer || !value(mode)) {
                if (haveAnswer) error = "--answer given twice";
                return false;
            }
            if (mode != "ask" && mode != "keep" && mode != "undo") {
                error = "bad answer mode \"" + mode + "\" (ask, keep or undo)";
                return false;
            }
            options.answer = mode == "ask"    ? GuardAnswerMode::Ask
                             : mode == "keep" ? GuardAnswerMode::Keep
                                              : GuardAnswerMode::Undo;
            haveAnswer = true;
        } else if (argument == "--read") {
            if (haveRead || !value(options.readFile)) {
                if (haveRead) error = "--read given twice";
                return false;
            }
            haveRead = true;
        } else if (argument == "--interface") {
            std::string name;
            if (!value(name)) return false;
            for (const std::string& earlier : options.interfaces) {
                if (earlier == name) {
                    error = "--interface " + name + " given twice";
                    return false;
                }
            }
            if (!haveInterface) options.interfaceName = name;
            options.interfaces.push_back(name);
            haveInterface = true;
        } else if (argument == "--json") {
            if (!options.jsonFile.empty()) {
                error = "--json given twice";
                return false;
            }
            if (!value(options.jsonFile)) return false;
            if (options.jsonFile.empty()) {
                error = "--json needs a file name (\"-\" for standard output)";
                return false;
            }
        } else if (argument == "--window-socket") {
            if (!value(options.windowSocket)) return false;
        } else if (argument == "--syslog") {
            options.syslog = true;
        } else if (argument == "--station") {
            std::string mac;
            if (haveStation || !value(mac)) {
                if (haveStation) error = "--station given twice";
                return false;
            }
            if (!ParseHardwareAddress(mac, options.station)) {
                error = "bad MAC address \"" + mac +
                        "\" (six hexadecimal pairs separated by \":\" or \"-\")";
                return false;
            }
            haveStation = true;
        } else if (argument == "--station-ip") {
            std::string text;
            if (!value(text)) return false;
            std::optional<IpAddress> address = IpAddress::Parse(text);
            if (!address) {
                error = "bad IP address \"" + text + "\" (an IPv4 or IPv6 address)";
                return false;
            }
            if (options.stationIps.size() >= kMaxStationIpAddresses) {
                error =
                    "at most " + std::to_string(kMaxStationIpAddresses) + " --station-ip addresses";
                return false;
            }
            options.stationIps.push_back(*address);
            haveStationIp = true;
        } else {
            error = "unknown option \"" + argument + "\" (try --help)";
            return false;
        }
    }
    if ((options.once || haveAnswer) && !options.guard) {
        error = "--once and --answer go with --guard";
        return false;
    }
    if (options.guard && haveRead) {
        error = "--guard goes with --interface, not with --read";
        return false;
    }
    if (options.guard && !haveInterface) return true;
    if (haveRead == haveInterface) {
        error = "give either --read FILE or --interface NAME (try --help)";
        return false;
    }
    if (haveInterface && (haveStation || haveStationIp)) {
        error = std::string(haveStation ? "--station" : "--station-ip") + " goes with --read only";
        return false;
    }
    if (!options.windowSocket.empty() && options.interfaces.size() != 1) {
        error = "--window-socket goes with one --interface";
        return false;
    }
    options.haveStation = haveStation;
    bool emptyInterface = false;
    for (const std::string& name : options.interfaces) emptyInterface |= name.empty();
    if ((haveRead && options.readFile.empty()) || emptyInterface) {
        error = "empty file or interface name";
        return false;
    }
    return true;
}

}  // namespace vellox
