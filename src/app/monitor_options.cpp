/*
 * Turns the command line into a MonitorOptions or into one error line, and holds the usage text.
 * ParseMonitorOptions works in two stages: a loop takes the arguments in order and checks each
 * value by itself, then the tests after the loop judge the combinations, which cannot be known
 * before the last argument is read. The have... flags carry from the first stage to the second
 * what was given. UnescapedInterfaceName and ParseSeconds do the conversions for single values.
 */
#include "monitor_options.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/Station.h"
#include "monitor_guard.h"
#include "platform/HardwareAddress.h"
#include "platform/SystemLog.h"

namespace vellox {

// Nothing ties these words to the code they describe: the 15 seconds of --metrics are
// kMetricsEvery in monitor_health.cpp, and the ranges, modes and facilities are repeated in the
// error texts below. A change there needs one here.
const char kMonitorUsage[] =
    "usage: vellox-monitor --read FILE [--station MAC] [--station-ip ADDRESS]... [--resolve]\n"
    "       vellox-monitor --interface NAME [--interface NAME...] [--resolve]\n"
    "       vellox-monitor --guard [--once] [--answer ask|keep|undo] [--interface NAME]\n"
    "       vellox-monitor --check-config [--config FILE] | --version | --help\n"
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
    "                       once for each interface to watch; \"\\x2d\" and the like\n"
    "                       (systemd-escape) stand for the bytes they name\n"
    "  --json FILE          also write each event as a line of JSON to FILE\n"
    "                       (\"-\": standard output; the log lines then go to\n"
    "                       standard error); SIGHUP opens FILE again\n"
    "  --syslog             also send each event to the journal or syslog\n"
    "  --syslog-facility F  the facility of the system log's events: auth (the\n"
    "                       default), authpriv, daemon, user or local0 to local7\n"
    "  --sensor NAME        the sensor's name in every event (default: the host name)\n"
    "  --stats-interval N   a statistics event every N seconds (default 60, 0: none)\n"
    "                       and at the end: frames, drops, reports, held back, uptime\n"
    "  --metrics FILE       the same counters in the Prometheus text format, FILE\n"
    "                       replaced whole every 15 seconds and at the end\n"
    "  --window-socket PATH with one --interface: desktop windows of root and of\n"
    "                       the vellox group may attach to PATH and show the reports\n"
    "  --state-dir DIR      keep the profile (settings, the guard's accepted state)\n"
    "                       directly in DIR instead of the user's settings folder\n"
    "  --resolve            look up the attackers' host names\n"
    "  --guard              guard the places programs start from at login, like the\n"
    "                       Registry page: asks about every change since the last\n"
    "                       accepted state, once a second\n"
    "  --once               with --guard: compare once, answer, store and end\n"
    "  --answer MODE        with --guard: keep (accept every change; the default\n"
    "                       when standard input is no terminal), undo (answer No\n"
    "                       to every question) or ask (on the terminal)\n"
    "  --config FILE        the fleet's configuration (default /etc/vellox/vellox.conf\n"
    "                       when it exists), read before the instance's own profile\n"
    "  --check-config       check the configuration and end: 0 when it is good, 2\n"
    "                       naming the line of the first error\n"
    "  --version            show the version\n"
    "  --help               show this text\n"
    "\n"
    "Log lines go to standard output, attack records to vellox.log in the\n"
    "current folder. Ends at the end of FILE or on SIGINT/SIGTERM.\n"
    "\n"
    "Exit status: 0 when FILE was read to its end (live: the monitor ran and was\n"
    "stopped), 1 when it was stopped before the end or could not start, 2 for\n"
    "bad options, for a capture that cannot be read or turns out unreadable\n"
    "part way (what was read before is reported) and for a --json file or a\n"
    "system log that cannot be reached at the start, 3 when all went well otherwise\n"
    "but records of vellox.log or events of the --json file could not be written\n"
    "(a full disk, a file that cannot be made; how many is told on standard error),\n"
    "4 when stopped while its interface (every one of several) was gone and not\n"
    "back, 5 when another monitor watches the interface from the same folder.\n";

// An interface name as a unit instance carries it: systemd writes '-' and
// other bytes as "\xNN" (systemd-escape); those come back as they were.
static std::string UnescapedInterfaceName(const std::string& name) {
    // The value of a hexadecimal digit in either case, or -1 for any other character, which the
    // loop below uses as its test for a complete escape.
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only a backslash, an "x" and two hexadecimal digits count as an escape. Anything less,
        // such as "a\x2" at the end of a name, is copied as it stands. The length test comes
        // first, so the later ones stay inside the string.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            // "br\x2dlan" gives 2 * 16 + 13 = 45, the code of "-", and so "br-lan". The step of 3
            // and the loop's own step together pass the four characters of the escape.
            out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

namespace {

// A whole number of seconds from `low` to `high` for `option`.
bool ParseSeconds(const std::string& option, const std::string& text, long low, long high,
                  int& seconds, std::string& error) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The test for empty text is needed because strtol reads it as 0, which passes where `low` is
    // 0. `end` catches trailing characters, as in "60s". A number too large for a long comes back
    // as the largest long and fails the test against `high`.
    if (text.empty() || *end != '\0' || value < low || value > high) {
        error = "bad " + option + " \"" + text + "\" (seconds, " + std::to_string(low) + " to " +
                std::to_string(high) + ")";
        return false;
    }
    // `seconds` is written only here, so a refused value leaves the default in place; the cast
    // loses nothing as long as callers keep `high` within an int.
    seconds = static_cast<int>(value);
    return true;
}

}  // namespace

// False comes with the reason in `error`, and `options` may then be half filled and should not be
// used. True after --help or --version means that only this flag matters, since the combinations
// were not checked.
bool ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error) {
    // Starts from the defaults, so nothing of an earlier call remains.
    options = MonitorOptions{};
    bool haveRead = false;
    bool haveInterface = false;
    bool haveStation = false;
    bool haveStationIp = false;
    bool haveAnswer = false;
    // Set before the loop, so that a given --answer replaces it.
    options.answer = DefaultGuardAnswerMode();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument as the value and moves `i` past it, so the loop does not read it
        // as an option. It is taken whatever it looks like, which lets "-" through for --read and
        // --json. On failure `error` is already set and the caller only returns false.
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
            // Ends the reading at once: arguments after this one are not looked at, while a bad
            // one before it has already failed.
            return true;
        } else if (argument == "--version") {
            options.version = true;
            return true;
        } else if (argument == "--check-config") {
            // No return here, unlike --version: a --config may still follow.
            options.checkConfig = true;
        } else if (argument == "--config") {
            // A filled name can stand for "already given" because an empty one is refused just
            // below. --json uses the same test.
            if (!options.configFile.empty()) {
                error = "--config given twice";
                return false;
            }
            if (!value(options.configFile)) return false;
            if (options.configFile.empty()) {
                error = "--config needs a file name";
                return false;
            }
        } else if (argument == "--resolve") {
            options.resolve = true;
        } else if (argument == "--guard" || argument == "--once") {
            (argument == "--guard" ? options.guard : options.once) = true;
        } else if (argument == "--answer") {
            std::string mode;
            if (haveAnswer || !value(mode)) {
                // On a repeated option value() was not called, so the message must be set here;
                // otherwise value() has set it. --read and --station follow the same pattern.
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
            // Decoded before the comparison, so "br-lan" and "br\x2dlan" count as the same
            // interface given twice.
            name = UnescapedInterfaceName(name);
            for (const std::string& earlier : options.interfaces) {
                if (earlier == name) {
                    error = "--interface " + name + " given twice";
                    return false;
                }
            }
            // interfaceName keeps the first one given, while `interfaces` holds them all in the
            // order of the command line.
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
        } else if (argument == "--stats-interval") {
            std::string text;
            // 0 is allowed and turns the stats events off; the upper end is one day.
            if (!value(text) || !ParseSeconds(argument, text, 0, 86400,
                                              options.statsIntervalSeconds, error)) {
                return false;
            }
        } else if (argument == "--drop-line-interval") {
            // Not in the usage: how often lost frames are said is a fixed
            // minute for users; tests ask for less to see the line soon.
            std::string text;
            // Starts at 1, since MonitorHealth::Pass has no special case for 0 here as it has for
            // the stats interval.
            if (!value(text) || !ParseSeconds(argument, text, 1, 3600,
                                              options.dropLineSeconds, error)) {
                return false;
            }
        } else if (argument == "--metrics") {
            if (!value(options.metricsFile)) return false;
            if (options.metricsFile.empty()) {
                error = "--metrics needs a file name";
                return false;
            }
        } else if (argument == "--syslog-facility") {
            if (!value(options.syslogFacility)) return false;
            // Tested while the options are read, so a misspelt name ends the start with a clear
            // message; what is kept is the text itself.
            if (!SyslogFacilityNamed(options.syslogFacility)) {
                error = "bad --syslog-facility \"" + options.syslogFacility +
                        "\" (auth, authpriv, daemon, user, local0 to local7)";
                return false;
            }
        } else if (argument == "--sensor") {
            // A repeated --sensor is not refused: the last value stands, as with --metrics,
            // --window-socket, --state-dir and the two intervals.
            if (!value(options.sensor)) return false;
        } else if (argument == "--window-socket") {
            if (!value(options.windowSocket)) return false;
        } else if (argument == "--state-dir") {
            if (!value(options.stateDir)) return false;
            // The empty test must come first, because front() needs at least one character.
            if (options.stateDir.empty() || options.stateDir.front() != '/') {
                error = "--state-dir needs an absolute folder name";
                return false;
            }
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
            // Tested before the address is added, so exactly kMaxStationIpAddresses are accepted
            // and the next one is refused. An address given twice takes two places.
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
    if (options.checkConfig) return true;  // nothing runs: the rest is not needed
    // haveAnswer is tested, not options.answer, because the latter holds a default even when
    // --answer was not given.
    if ((options.once || haveAnswer) && !options.guard) {
        error = "--once and --answer go with --guard";
        return false;
    }
    if (options.guard && haveRead) {
        error = "--guard goes with --interface, not with --read";
        return false;
    }
    // A guard alone captures nothing, so it is done before the next test, which demands a source
    // of frames. With --interface it goes on through the capture checks.
    if (options.guard && !haveInterface) return true;
    // Equal means both or neither, and one message serves for the two cases. From here on exactly
    // one source is given.
    if (haveRead == haveInterface) {
        error = "give either --read FILE or --interface NAME (try --help)";
        return false;
    }
    if (haveInterface && (haveStation || haveStationIp)) {
        // When both kinds were given the message names --station.
        error = std::string(haveStation ? "--station" : "--station-ip") + " goes with --read only";
        return false;
    }
    // Refuses --read as well, since `interfaces` is then empty and its size 0.
    if (!options.windowSocket.empty() && options.interfaces.size() != 1) {
        error = "--window-socket goes with one --interface";
        return false;
    }
    options.haveStation = haveStation;
    bool emptyInterface = false;
    // Goes through the whole list, since one empty name among several good ones is enough to
    // refuse the start.
    for (const std::string& name : options.interfaces) emptyInterface |= name.empty();
    // --read and --interface take an empty value in the loop, unlike --json or --config, so it is
    // caught here.
    if ((haveRead && options.readFile.empty()) || emptyInterface) {
        error = "empty file or interface name";
        return false;
    }
    return true;
}

}  // namespace vellox
