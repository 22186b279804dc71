// EHLO replies and the login over arbitrary server bytes: the offers parser
// on the raw text, then a whole conversation with STARTTLS and a login
// required. Every wait must end; the password must never be written readable,
// and no AUTH may go out before TLS.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/mail_fake_transport.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellox;
    FuzzedDataProvider input(data, size);
    const bool plainLogin = input.ConsumeBool();
    const bool tlsAgrees = input.ConsumeBool();
    std::vector<std::size_t> chunks;
    for (std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 8); count > 0; --count) {
        chunks.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 1200));
    }
    std::string serverBytes = input.ConsumeRemainingBytesAsString();

    SmtpExtensions offered = ParseEhloReply(serverBytes);
    (void)offered;
    (void)Base64Decode(serverBytes);

    testing::FakeMailClock clock;
    std::string written;
    auto socket = std::make_unique<testing::ChunkedMailSocket>(serverBytes, chunks, &written);
    testing::ChunkedMailSocket* transport = socket.get();
    if (!tlsAgrees) transport->RefuseTls("refused");
    std::size_t tlsStartedAt = std::string::npos;
    {
        CSmtpClient client(std::move(socket), clock);
        SmtpSecurity security;
        security.requireEncryption = true;
        security.userName = plainLogin ? "user" : "";
        security.password = "Readable-Secret";
        client.SetSecurity(security);
        if (client.Connect("mx.example", kSmtpPort)) client.Disconnect();
        if (client.GetLastReply().size() > kSmtpReplyBufferSize) __builtin_trap();
        client.Disconnect();
        tlsStartedAt = transport->TlsStartedAt();  // the client owns the transport
    }
    if (written.find("Readable-Secret") != std::string::npos) __builtin_trap();
    std::size_t auth = written.find("AUTH");
    if (auth != std::string::npos && tlsStartedAt > auth) __builtin_trap();
    return 0;
}
