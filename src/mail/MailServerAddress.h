#pragma once
// The server field of the mail dialog: "host", "host:port" or "[ipv6]:port".
// A bare host uses the default port; port 465 means TLS from the first byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellox {

// The port of submission with TLS from the start (no STARTTLS).
inline constexpr std::uint16_t kSmtpImplicitTlsPort = 465;

struct MailServerAddress {
    std::string host;  // a name, a dotted IPv4 address or an IPv6 address without brackets
    std::uint16_t port = 0;
    bool implicitTls = false;
};

// Nothing when the text isn't one of the three forms (empty host, a port
// that isn't a number from 1 to 65535, an unclosed bracket, blanks).
std::optional<MailServerAddress> ParseMailServer(std::string_view text, std::uint16_t defaultPort);

}  // namespace vellox
