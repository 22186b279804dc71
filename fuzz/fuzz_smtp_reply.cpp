// The whole SMTP conversation over arbitrary server bytes that arrive in
// arbitrary chunks: every reply wait must end (by a code, an error or the
// time-out) without reading or writing out of bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/mail_fake_transport.h"
#include "mail/SmtpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellox;
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> chunks;
    for (std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 16); count > 0; --count) {
        chunks.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 1200));
    }
    std::string serverBytes = input.ConsumeRemainingBytesAsString();

    testing::FakeMailClock clock;
    std::string written;
    {
        CSmtpClient client(
            std::make_unique<testing::ChunkedMailSocket>(serverBytes, chunks, &written), clock);
        if (client.Connect("192.0.2.1", kSmtpPort)) {
            CMailMessage message("mailer", true, true);
            message.sender = {"Sender", "sender@example.com"};
            message.AddRecipient({"Support", "support@example.com"});
            message.SetBody("line\r\n.\r\n");
            if (client.Send(message)) client.Disconnect();
        }
        if (client.GetLastReply().size() > kSmtpReplyBufferSize) __builtin_trap();
    }
    return 0;
}
