/*
 * Turns the server field's text into host, port and TLS mode, or into nothing when any part is
 * malformed. ParseMailServer rejects blanks first, then splits by the bracketed or the plain form,
 * and both forms meet again at the final host and port check.
 */
#include "mail/MailServerAddress.h"

#include <arpa/inet.h>

namespace vellox {

namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Five digits reach at most 99999, so the sum below can't overflow before the range check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool HasBlankOrControl(std::string_view text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and pass for control
    // characters.
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::optional<MailServerAddress> ParseMailServer(std::string_view text, std::uint16_t defaultPort) {
    if (text.empty() || HasBlankOrControl(text)) return std::nullopt;
    MailServerAddress server;
    std::optional<std::uint16_t> port = defaultPort;
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == text.npos) return std::nullopt;
        server.host = std::string(text.substr(1, close - 1));
        in6_addr probe{};
        if (::inet_pton(AF_INET6, server.host.c_str(), &probe) != 1) return std::nullopt;
        // For "[::1]:465" the host is "::1" and the rest ":465"; "[::1]:" leaves an empty port,
        // which ParsePort refuses.
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = ParsePort(rest.substr(1));
        }
    } else {
        std::size_t colon = text.find(':');
        // A second colon would be an IPv6 address without its brackets.
        if (colon != text.npos && text.find(':', colon + 1) != text.npos) return std::nullopt;
        // Without a colon the position is npos, so substr takes the whole text and the default
        // port stays.
        server.host = std::string(text.substr(0, colon));
        if (colon != text.npos) port = ParsePort(text.substr(colon + 1));
    }
    if (server.host.empty() || !port) return std::nullopt;
    server.port = *port;
    server.implicitTls = server.port == kSmtpImplicitTlsPort;
    return server;
}

}  // namespace vellox
