#pragma once
// A one-connection SMTP peer on a loopback port that plays a script: it says
// fixed texts, hears the client's lines, closes early or floods without a
// line break. Everything the client wrote is kept for the test to compare.
// Every wait is bounded, so a wrong client ends the test instead of hanging it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellox::testing {

struct MailScriptStep {
    enum class Kind {
        Say,         // send `text`
        Hear,        // read one line (up to "\r\n")
        HearData,    // read up to and with the "\r\n.\r\n" that ends DATA
        Close,       // close the connection now
        SayForever,  // send `text` again and again until the client closes
        Pause,       // wait `pause`, taking what the client writes meanwhile
    };
    Kind kind;
    std::string text;
    std::chrono::milliseconds pause{0};
};

MailScriptStep Say(std::string text);
MailScriptStep Hear();
MailScriptStep HearData();
MailScriptStep CloseConnection();
MailScriptStep SayForever(std::string text);
MailScriptStep Pause(std::chrono::milliseconds duration);

class MailScriptServer {
  public:
    explicit MailScriptServer(std::vector<MailScriptStep> script);
    ~MailScriptServer();
    MailScriptServer(const MailScriptServer&) = delete;
    MailScriptServer& operator=(const MailScriptServer&) = delete;

    // 0 when the listening socket couldn't be set up.
    std::uint16_t Port() const { return port_; }
    // Waits for the script to end (the client has closed or a bound passed)
    // and returns every byte the client wrote.
    std::string Transcript();
    // The client lines heard, each with its "\r\n".
    std::vector<std::string> Lines();

  private:
    void Run();
    bool ReadMore(int connection, std::string& pending);

    std::vector<MailScriptStep> script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string transcript_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace vellox::testing
