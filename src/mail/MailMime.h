#pragma once
// What today's mail servers and readers expect of a plain-text message
// beyond its From, To and Subject: a Message-ID, the MIME headers, names and
// subjects outside ASCII as encoded words, and a body that a server without
// 8BITMIME can carry.
#include <string>
#include <string_view>

namespace vellox {

enum class MailBodyEncoding { SevenBit, EightBit, QuotedPrintable };

// Whether every byte is ASCII.
bool IsAsciiText(std::string_view text);

// `text` as RFC 2047 encoded words (UTF-8, base64) when it holds anything
// outside ASCII, unchanged otherwise. Blanks at either end stay outside the
// encoded words; each word stays within 75 characters and a character's
// bytes are never split between two.
std::string EncodedWords(std::string_view text);

// RFC 2045 quoted-printable of a text whose lines end in "\r\n": those stay
// hard breaks, lines longer than 76 characters get soft breaks, and "=",
// control bytes, bytes outside ASCII and blanks before a break are encoded.
std::string QuotedPrintable(std::string_view text);

// A new "<random@host>" (128 random bits in hex); `host` is the sending
// host's full name or address literal.
std::string NewMessageId(std::string_view host);

// The Content-Transfer-Encoding value of each encoding.
const char* TransferEncodingName(MailBodyEncoding encoding);

}  // namespace vellox
