// The mail dialog's logic: the fields it opens with, the settings, the checks
// before a send, the send itself against a scripted peer, and Ctrl+Enter.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/machine_needs.h"
#include "fakes/mail_script_server.h"
#include "mail/EditBoxText.h"
#include "mail/MailDialogModel.h"
#include "mail/MailTexts.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

using namespace std::chrono_literals;
using testing::Hear;
using testing::HearData;
using testing::MailScriptServer;
using testing::Pause;
using testing::Say;

// One recorded box, holding the arguments of a Show call, so a test can check the wording as well
// as the buttons and icon.
struct Prompt {
    std::string text;
    std::string caption;
    PromptButtons buttons;
    PromptIcon icon;
};

// Records every box and returns at once, so a dialog that asks the user something runs through
// without waiting for input.
class ScriptedPrompter : public Prompter {
  public:
    // Read at each Show call, so a test can change it between two questions. One value answers
    // every box until then.
    int answer = kAnswerOk;
    std::vector<Prompt> shown;
    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override {
        shown.push_back({text, caption, buttons, icon});
        return answer;
    }
};

// Gives each test settings held in memory, a recording prompter and hooks that count sockets, log
// looked-up names and log status texts. A test builds its dialogs on the shared `state_`, which is
// how a second dialog sees what an earlier send left behind.
class MailDialogTest : public ::testing::Test {
  protected:
    // The profile is reached through a global pointer, here set to a member of this fixture.
    // TearDown resets it before the members are destroyed, otherwise it would dangle into the next
    // test.
    void SetUp() override { SetProfile(&settings_); }
    void TearDown() override { SetProfile(nullptr); }

    // Every socket the dialog opens; names never reach a real resolver.
    MailDialogOptions Options(std::uint16_t port = kSmtpPort) {
        MailDialogOptions options;
        options.port = port;
        // Short limits make a silent peer fail in a fraction of a second. The timeout text "0.3
        // seconds" checked further down comes from this value.
        options.limits = SmtpLimits::Uniform(300ms);
        // A fixed name makes the default sender predictable; the test of the system's logon name
        // sets this back to null.
        options.logonName = [] { return std::string("alice"); };
        // The hooks capture `this`, so the options and any dialog made from them must not outlive
        // the fixture.
        options.makeSocket = [this] {
            ++socketsMade_;
            return std::make_unique<CMailSocket>([this](const std::string& name) {
                looked_.push_back(name);
                // An empty address list stands for a name that wasn't found, so a send that gets
                // this far ends in ConnectFailed without any network traffic.
                return std::vector<IpAddress>{};
            });
        };
        // Each call brings the whole text of the status box, not just the added line, so
        // `statusSeen_` is a series of snapshots in order.
        options.onStatusChanged = [this](const std::string& text) { statusSeen_.push_back(text); };
        return options;
    }

    // A real socket to a scripted server on loopback.
    MailDialogOptions LoopbackOptions(std::uint16_t port) {
        MailDialogOptions options = Options(port);
        // Without a socket hook the dialog makes its own socket, so `socketsMade_` and `looked_`
        // stay untouched in tests that use these options.
        options.makeSocket = nullptr;
        return options;
    }

    // The report of `log`, sent as composed to the loopback server.
    MailSendResult OpenAndSend(MailDialogModel& dialog, const std::vector<std::string>& log) {
        dialog.Open(log);
        // The opened fields are kept except for the server, so sender, recipient and body go out
        // just as Open composed them.
        MailDialogFields fields = dialog.Fields();
        fields.server = "127.0.0.1";
        return dialog.OnSend(fields).result;
    }

    std::string Setting(const char* entry) {
        // The default "<unset>" tells an entry that was never written from one that was stored as
        // an empty text.
        return settings_.GetProfileString(profile::kMail, entry, "<unset>");
    }

    // Must stay above `settings_`, which is built on it: members are constructed in order of
    // declaration and destroyed in reverse.
    MemoryKeyStore store_;
    SettingsStore settings_{store_, profile::kRootPath};
    ScriptedPrompter prompter_;
    // Carries the first unsent log line from one dialog to the next. It starts at 0 unless a test
    // sets it.
    MailReportState state_;
    int socketsMade_ = 0;
    std::vector<std::string> looked_;
    std::vector<std::string> statusSeen_;
};

// Opening alone stores the defaults, before any send. The "alice" in the sender comes from the
// logon name hook in Options().
TEST_F(MailDialogTest, OpeningWithEmptySettingsWritesThePlaceholders) {
    MailDialogModel dialog(state_, prompter_, Options());
    dialog.Open({});
    EXPECT_EQ(dialog.Fields().server, "Enter mail server here");
    EXPECT_EQ(dialog.Fields().from, "alice <vellox@example.com>");
    EXPECT_EQ(dialog.Fields().to, "Support <support@example.com>");
    EXPECT_EQ(Setting(profile::kMailServer), "Enter mail server here");
    EXPECT_EQ(Setting(profile::kMailFrom), "alice <vellox@example.com>");
    EXPECT_EQ(Setting(profile::kMailTo), "Support <support@example.com>");
    EXPECT_EQ(dialog.StatusText(), "Press 'Send' button to complete operation\r\n");
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(dialog.Fields().body.rfind(std::string(mailtext::kReportGenerated) + "\r\n", 0), 0u);
}

TEST_F(MailDialogTest, StoredValuesAreShownAndTheAttackersDomainWinsOverTheStoredTo) {
    settings_.WriteProfileString(profile::kMail, profile::kMailServer, "mail.example.net");
    settings_.WriteProfileString(profile::kMail, profile::kMailFrom, "Bob <bob@example.net>");
    settings_.WriteProfileString(profile::kMail, profile::kMailTo, "Boss <boss@example.net>");
    MailDialogModel plain(state_, prompter_, Options());
    // "gate" has no domain part to write to, so the stored recipient is used.
    plain.Open({"Hacker IP: 10.0.0.7 (gate)"});
    EXPECT_EQ(plain.Fields().server, "mail.example.net");
    EXPECT_EQ(plain.Fields().from, "Bob <bob@example.net>");
    EXPECT_EQ(plain.Fields().to, "Boss <boss@example.net>");

    MailDialogModel found(state_, prompter_, Options());
    found.Open({"Hacker IP: 10.0.0.7 (gate.isp.example)"});
    EXPECT_EQ(found.Fields().to, "Support <support@isp.example>");
    // Opening shows the derived recipient but doesn't store it; the user's own entry survives
    // until a send.
    EXPECT_EQ(Setting(profile::kMailTo), "Boss <boss@example.net>");
}

TEST_F(MailDialogTest, TheSystemsLogonNameIsTheDefault) {
    if (!testing::HasPasswdEntry()) GTEST_SKIP() << "needs a passwd entry for user " << getuid();
    MailDialogOptions options = Options();
    // A null hook makes the dialog ask the system, through the same lookup that CurrentLogonName()
    // uses below.
    options.logonName = nullptr;
    MailDialogModel dialog(state_, prompter_, options);
    dialog.Open({});
    EXPECT_EQ(dialog.Fields().from, CurrentLogonName() + " <vellox@example.com>");
    // Without this check the comparison above would also hold if both sides had an empty name.
    EXPECT_FALSE(CurrentLogonName().empty());
}

// The name is everything before the first "<", including its trailing space. The address is the
// rest minus its last character, whatever that is, which is why "A <b> <c>" yields "b> <c".
// Without a "<" the whole text is the address.
TEST(MailAddressSplit, FromAndToTexts) {
    struct {
        const char* text;
        const char* name;
        const char* address;
    } const cases[] = {
        {"Ann <ann@example.com>", "Ann ", "ann@example.com"},
        {"ann@example.com", "", "ann@example.com"},
        {"Ann <ann@example.com", "Ann ", "ann@example.co"},  // no ">": the last character goes
        {"<ann@example.com>", "", "ann@example.com"},
        {"Ann <", "Ann ", ""},
        {"A <b> <c>", "A ", "b> <c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        CMailAddress split = SplitMailAddress(c.text);
        EXPECT_EQ(split.name, c.name) << c.text;
        EXPECT_EQ(split.address, c.address) << c.text;
    }
}

TEST(MailAddressSplit, SeveralRecipients) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<const char*, Pairs> cases[] = {
        {"a@example.com, B <b@example.org>", {{"", "a@example.com"}, {"B ", "b@example.org"}}},
        // A comma inside quotes or angle brackets doesn't separate.
        {"\"Doe, J\" <j@example.com>,c@example.net",
         {{"\"Doe, J\" ", "j@example.com"}, {"", "c@example.net"}}},
        {"x <a,b@example.com>", {{"x ", "a,b@example.com"}}},
        {" , d@example.com ,", {{"", "d@example.com"}}},
        // An empty field still names one empty recipient, as before.
        {"", {{"", ""}}},
    };
    for (const auto& [text, expected] : cases) {
        // Collected into pairs so that one comparison covers the number of recipients, their order
        // and both halves of each.
        Pairs got;
        for (const CMailAddress& a : SplitRecipients(text)) got.emplace_back(a.name, a.address);
        EXPECT_EQ(got, expected) << text;
    }
}

// Each case spoils a field of an otherwise sendable mail and expects one box, the focus on the
// field to correct and no side effects.
TEST_F(MailDialogTest, RefusedFieldsWriteAndSendNothing) {
    const MailDialogFields good{"mail.example.net", "Me <me@example.com>", "You <you@example.com>",
                                "body"};
    struct Case {
        MailDialogFields fields;
        MailField focus;
        std::string messagePart;
    };
    // Works on a copy of `good`, so the cases don't affect each other and the refusal can come
    // only from the change made here.
    auto with = [&](auto change) {
        MailDialogFields f = good;
        change(f);
        return f;
    };
    // The long texts are one past their limit: 257 characters against 256, and kBodyLimit + 1 for
    // the body. Line breaks are refused because in an address they would start a new SMTP command
    // or mail header, as the RCPT TO and Bcc cases try to do.
    const Case cases[] = {
        {with([](auto& f) { f.server = std::string(257, 's'); }), MailField::Server, "256"},
        {with([](auto& f) { f.from = std::string(257, 'f'); }), MailField::From, "From"},
        {with([](auto& f) { f.to = std::string(257, 't'); }), MailField::To, "256"},
        {with([](auto& f) { f.body = std::string(mailtext::kBodyLimit + 1, 'b'); }),
         MailField::Body, std::to_string(mailtext::kBodyLimit)},
        {with([](auto& f) { f.to = "You <you@example.com>\r\nRCPT TO:<x@example.com>"; }),
         MailField::To, "To"},
        {with([](auto& f) { f.from = "Me\nBcc: x@example.com <me@example.com>"; }), MailField::From,
         "From"},
        {with([](auto& f) { f.from = "me@example.com\r"; }), MailField::From, "From"},
        {with([](auto& f) { f.to = "Support <support@evil>example>"; }), MailField::To, "To"},
        {with([](auto& f) { f.to = "you@example.com>"; }), MailField::To, "To"},
        // Each recipient is checked, not only the first.
        {with([](auto& f) { f.to = "you@example.com, them@example.com>"; }), MailField::To, "To"},
        {with([](auto& f) { f.to = "you@example.com, Them\r\nBcc: x <t@example.com>"; }),
         MailField::To, "To"},
        {with([](auto& f) { f.server = ""; }), MailField::Server, "SMTP Server field"},
        {with([](auto& f) { f.server = "mail example.net"; }), MailField::Server, "host:port"},
        {with([](auto& f) { f.server = "mail.example.net:0"; }), MailField::Server, "host:port"},
        {with([](auto& f) { f.server = "[::1:587"; }), MailField::Server, "host:port"},
        {with([](auto& f) { f.userName = "me"; }), MailField::Password,
         "password for the user name me"},
        {with([](auto& f) {
             // The user name is needed here too: with a password present, the refusal is about the
             // NUL and not about a missing password.
             f.userName = "me";
             // The explicit length of 3 keeps the embedded NUL; built from the bare literal, the
             // string would end after "a".
             f.password = std::string("a\0b", 3);
         }),
         MailField::Password, "NUL"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count of one below refers to this case's box alone.
        prompter_.shown.clear();
        // Never opened, so no placeholders are stored and the status box starts empty. Whatever
        // showed up in either would have to come from OnSend.
        MailDialogModel dialog(state_, prompter_, Options());
        MailSendOutcome outcome = dialog.OnSend(c.fields);
        EXPECT_EQ(outcome.result, MailSendResult::Refused) << c.fields.from << c.fields.to;
        EXPECT_EQ(outcome.focus, c.focus) << c.fields.from << c.fields.to;
        // Has to stop the test on failure, since the next checks index the first box.
        ASSERT_EQ(prompter_.shown.size(), 1u);
        EXPECT_NE(prompter_.shown[0].text.find(c.messagePart), std::string::npos)
            << prompter_.shown[0].text;
        EXPECT_EQ(prompter_.shown[0].caption, "Vellox");
        EXPECT_EQ(dialog.StatusText(), "");
    }
    // Checked after the loop, so these cover all the cases together: none of them got as far as
    // making a socket or storing the server.
    EXPECT_EQ(socketsMade_, 0);
    EXPECT_EQ(Setting(profile::kMailServer), "<unset>");
}

TEST_F(MailDialogTest, LimitsCountCharactersNotBytes) {
    // 256 two-byte characters fit; the send goes on to the (failing) look-up.
    std::string server;
    // The two bytes are one UTF-8 character, so the name is 512 bytes long but exactly at the
    // limit of 256 characters.
    for (int i = 0; i < 256; ++i) server += "\xc3\xa9";
    MailDialogModel dialog(state_, prompter_, Options());
    EXPECT_EQ(dialog.OnSend({server, "a@example.com", "b@example.com", ""}).result,
              MailSendResult::ConnectFailed);
    // No box means the length check let the name through; the failure came later, from the
    // connection.
    EXPECT_TRUE(prompter_.shown.empty());
}

TEST_F(MailDialogTest, PlaceholderServerAsksForAServerAndLooksNothingUp) {
    MailDialogModel dialog(state_, prompter_, Options());
    dialog.Open({});
    // The fields go back unchanged, so the server is still the placeholder text. It has to count
    // as no server at all rather than be looked up as a host name.
    MailSendOutcome outcome = dialog.OnSend(dialog.Fields());
    EXPECT_EQ(outcome.result, MailSendResult::Refused);
    EXPECT_EQ(outcome.focus, MailField::Server);
    ASSERT_EQ(prompter_.shown.size(), 1u);
    EXPECT_EQ(prompter_.shown[0].text, mailtext::kServerMissing);
    EXPECT_EQ(socketsMade_, 0);
    EXPECT_TRUE(looked_.empty());
    EXPECT_EQ(dialog.StatusText(), "Press 'Send' button to complete operation\r\n");
}

TEST_F(MailDialogTest, UnknownServerNameFailsAtTheLookUpAndSaysSo) {
    MailDialogModel dialog(state_, prompter_, Options());
    dialog.Open({});
    MailDialogFields fields = dialog.Fields();
    fields.server = "no.such.host";
    MailSendOutcome outcome = dialog.OnSend(fields);
    EXPECT_EQ(outcome.result, MailSendResult::ConnectFailed);
    // Exactly one entry: the name is looked up once, as typed.
    EXPECT_EQ(looked_, std::vector<std::string>{"no.such.host"});
    EXPECT_EQ(dialog.StatusText(),
              "Press 'Send' button to complete operation\r\n"
              "Connecting to mail server...\r\n"
              "Failed to connect to SMTP server no.such.host: the name was not found\r\n");
    // Shown before the connection attempt, not only afterwards.
    ASSERT_GE(statusSeen_.size(), 2u);
    // Snapshot 0 is the text set by Open, snapshot 1 the one from before the look-up, which is why
    // at least two are required first.
    EXPECT_EQ(statusSeen_[1],
              "Press 'Send' button to complete operation\r\nConnecting to mail server...\r\n");
    EXPECT_EQ(state_.firstUnsentLine, 0u);
    // The typed server is stored even though the connection failed, so it needn't be entered
    // again.
    EXPECT_EQ(Setting(profile::kMailServer), "no.such.host");
}

// A No gives an empty optional, which differs from any send outcome; a Yes goes through the same
// steps as the Send button.
TEST_F(MailDialogTest, CtrlEnterAsksFirstAndNoSendsNothing) {
    MailDialogModel dialog(state_, prompter_, Options());
    const MailDialogFields fields{"no.such.host", "a@example.com", "b@example.com", ""};
    prompter_.answer = kAnswerNo;
    EXPECT_FALSE(dialog.OnCtrlEnter(fields).has_value());
    ASSERT_EQ(prompter_.shown.size(), 1u);
    EXPECT_EQ(prompter_.shown[0].text, "Send mail?");
    EXPECT_EQ(prompter_.shown[0].caption, "Vellox");
    EXPECT_EQ(prompter_.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompter_.shown[0].icon, PromptIcon::Question);
    EXPECT_EQ(socketsMade_, 0);
    // The dialog was never opened, so an unset entry shows that the No came before any settings
    // were written.
    EXPECT_EQ(Setting(profile::kMailServer), "<unset>");

    prompter_.answer = kAnswerYes;
    std::optional<MailSendOutcome> outcome = dialog.OnCtrlEnter(fields);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result, MailSendResult::ConnectFailed);
    // One socket over both key presses: the declined one made none.
    EXPECT_EQ(socketsMade_, 1);
}

// The server's side of one mail, in turns: greeting, hello, sender, recipient, DATA, the message,
// QUIT. The client's six turns are what Lines() returns, with the message as a single entry at
// index 4. Only the reply to the recipient varies.
std::vector<testing::MailScriptStep> Conversation(const std::string& rcptReply) {
    return {Say("220 ready\r\n"), Hear(),     Say("250 hi\r\n"),     Hear(),
            Say("250 ok\r\n"),    Hear(),     Say(rcptReply),        Hear(),
            Say("354 go\r\n"),    HearData(), Say("250 queued\r\n"), Hear(),
            Say("221 bye\r\n")};
}

TEST_F(MailDialogTest, SuccessfulSendMovesTheFirstUnsentLine) {
    MailScriptServer server(Conversation("250 ok\r\n"));
    // Port 0 would mean the scripted server isn't listening, so there is nothing to connect to.
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = Options(server.Port());
    options.makeSocket = nullptr;
    MailDialogModel dialog(state_, prompter_, options);
    const std::vector<std::string> log = {"Type of attack: TCP port scanning",
                                          "Hacker IP: 10.0.0.7 (gate.isp.example)", ".", "end"};
    dialog.Open(log);
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    fields.from = "Me <me@example.com>";
    fields.body = "typed\n.\nline";  // as a widget hands it over
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::Sent);
    // The index is one past the last line reported, so a log of 4 lines gives 4 and the next
    // report starts with whatever is added later.
    EXPECT_EQ(state_.firstUnsentLine, log.size());
    std::string status = dialog.StatusText();
    // "Message sent" plus CR LF is 14 characters, so this compares the end of the status text.
    EXPECT_EQ(status.substr(status.size() - 14), "Message sent\r\n");
    // Unlike opening, a send stores the recipient shown in the field, here the one derived from
    // the log.
    EXPECT_EQ(Setting(profile::kMailTo), "Support <support@isp.example>");

    std::vector<std::string> lines = server.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "MAIL FROM:<me@example.com>\r\n");
    EXPECT_EQ(lines[2], "RCPT TO:<support@isp.example>\r\n");
    const std::string& data = lines[4];
    // The two spaces are expected: the split leaves "Me " with its trailing space, and the header
    // puts another one before the "<".
    EXPECT_EQ(data.find("From: Me  <me@example.com>\r\nTo: Support  <support@isp.example>\r\n"
                        "Subject: Hacker's attack from your server\r\nDate: "),
              0u);
    EXPECT_NE(data.find("\r\nX-Mailer: Vellox v.1.8 build 0702\r\nMessage-ID: <"),
              std::string::npos);
    // Bare line feeds become CR LF. The line holding only a dot is doubled to "..", since a single
    // dot would end the message early; the last ".\r\n" is the real end.
    EXPECT_NE(data.find("\r\nContent-Transfer-Encoding: 7bit\r\n\r\ntyped\r\n..\r\nline\r\n.\r\n"),
              std::string::npos);
    EXPECT_EQ(lines[5], "QUIT\r\n");
}


// The log window dropped its oldest lines while the dialog was open: the
// first unsent line lands where the sent lines' end is now.
TEST_F(MailDialogTest, FirstUnsentLineFollowsADropDuringTheSend) {
    MailScriptServer server(Conversation("250 ok\r\n"));
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = Options(server.Port());
    options.makeSocket = nullptr;
    MailDialogModel dialog(state_, prompter_, options);
    const std::vector<std::string> log = {"a", "b", "Type of attack: TCP port scanning",
                                          "Hacker IP: 10.0.0.7 (gate.isp.example)", "end"};
    dialog.Open(log);
    // Lines 0-2 went, the window's own line came first.
    state_.OnLogLinesDropped(0, 3, 1, {});
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    fields.from = "Me <me@example.com>";
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::Sent);
    // Three lines went and one came in front, so the end moves from 5 to 5 - 3 + 1 = 3.
    EXPECT_EQ(state_.firstUnsentLine, log.size() - 2);
}
TEST_F(MailDialogTest, RefusedRecipientKeepsTheReportForTheNextSend) {
    MailScriptServer server(Conversation("550 no such user\r\n"));
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = Options(server.Port());
    options.makeSocket = nullptr;
    // Set before Open, which composes from this line on. A value other than 0 lets the check at
    // the end tell "left alone" from "reset".
    state_.firstUnsentLine = 3;
    MailDialogModel dialog(state_, prompter_, options);
    dialog.Open({"a", "b", "c", "d", "e"});
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::SendFailed);
    std::string status = dialog.StatusText();
    EXPECT_NE(status.find("\r\nFailed to send the SMTP message 550 no such user\r\n"),
              std::string::npos);
    EXPECT_EQ(state_.firstUnsentLine, 3u);
    std::vector<std::string> lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    // After a refused recipient the client still ends the session with QUIT and sends no message.
    EXPECT_EQ(lines.back(), "QUIT\r\n");
}

// Three five-line entries of the log window.
std::vector<std::string> ThreeEntries() {
    std::vector<std::string> log;
    for (int i = 1; i <= 3; ++i) {
        log.push_back(std::string(73, '-'));
        log.push_back("Type of attack: TCP port scanning");
        log.push_back("Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]");
        log.push_back("Hacker IP: 10.0.0." + std::to_string(i) + " (gate.isp.example)");
        log.push_back("Ports: 103" + std::to_string(i) + "->139");
    }
    return log;
}

// One mail's transaction, its end of data answered by `endReply`.
std::vector<testing::MailScriptStep> Transaction(const std::string& endReply) {
    // Leaves out the greeting and QUIT, so that several of these can follow each other on one
    // connection.
    return {Hear(), Say("250 ok\r\n"), Hear(),     Say("250 ok\r\n"),
            Hear(), Say("354 go\r\n"), HearData(), Say(endReply)};
}

TEST_F(MailDialogTest, ReportInSeveralMailsMovesPastEachAcceptedOne) {
    std::vector<testing::MailScriptStep> script = {Say("220 ready\r\n"), Hear(), Say("250 hi\r\n")};
    // The third mail gets a temporary refusal, so the send fails as a whole after two mails have
    // already been accepted.
    for (const char* end : {"250 one\r\n", "250 two\r\n", "451 4.3.0 try later\r\n"}) {
        for (auto& step : Transaction(end)) script.push_back(step);
    }
    script.push_back(Hear());
    script.push_back(Say("221 bye\r\n"));
    MailScriptServer server(script);
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = LoopbackOptions(server.Port());
    options.mailLimit = 1;  // one entry a mail
    MailDialogModel dialog(state_, prompter_, options);
    const std::vector<std::string> log = ThreeEntries();
    dialog.Open(log);
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::SendFailed);
    // The two accepted mails are sent; the refused third starts the next report.
    EXPECT_EQ(state_.firstUnsentLine, 10u);
    EXPECT_NE(dialog.StatusText().find("Message 1/3 sent\r\nMessage 2/3 sent\r\n"
                                       "Failed to send the SMTP message 451 4.3.0 try later "
                                       "(temporary: try again later)\r\n"),
              std::string::npos)
        << dialog.StatusText();

    std::vector<std::string> data;
    for (const std::string& line : server.Lines()) {
        // A message is heard as one entry starting with its From header. The envelope command
        // starts with "MAIL FROM:" and so doesn't match.
        if (line.rfind("From: ", 0) == 0) data.push_back(line);
    }
    ASSERT_EQ(data.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& mail = data[i];
        const std::string n = std::to_string(i + 1);
        EXPECT_NE(mail.find("Subject: Hacker's attack from your server (" + n + "/3)\r\n"),
                  std::string::npos);
        // Every part repeats the opening and closing lines, so each mail can be read without the
        // others.
        EXPECT_NE(mail.find("\r\n\r\nThis report was automatically generated by Vellox.\r\n"),
                  std::string::npos);
        EXPECT_NE(mail.find("Hacker IP: 10.0.0." + n + " (gate.isp.example)"), std::string::npos);
        EXPECT_EQ(mail.find("Hacker IP: 10.0.0." + std::to_string((i + 1) % 3 + 1)),
                  std::string::npos);
        EXPECT_NE(mail.find("For further information visit http://www.vellox.example.com/\r\n"
                            "\r\n.\r\n"),
                  std::string::npos);
    }

    MailDialogModel next(state_, prompter_, options);
    // Gets the full log again; the line kept in `state_` alone makes this report begin with the
    // third entry.
    next.Open(log);
    EXPECT_EQ(next.StatusText(), "Press 'Send' button to complete operation\r\n");
    EXPECT_EQ(next.Fields().body.find("10.0.0.2"), std::string::npos);
    EXPECT_NE(next.Fields().body.find("Hacker IP: 10.0.0.3"), std::string::npos);
}

// The end of the data may take long (a content filter): each step has its
// own limit, and the box counts the seconds meanwhile.
TEST_F(MailDialogTest, SlowEndOfDataIsWaitedForAndSentOnce) {
    std::vector<testing::MailScriptStep> script = {Say("220 ready\r\n"),
                                                   Hear(),
                                                   Say("250 hi\r\n"),
                                                   Hear(),
                                                   Say("250 ok\r\n"),
                                                   Hear(),
                                                   Say("250 ok\r\n"),
                                                   Hear(),
                                                   Say("354 go\r\n"),
                                                   HearData(),
                                                   Pause(2300ms),
                                                   Say("250 queued\r\n"),
                                                   Hear(),
                                                   Say("221 bye\r\n")};
    MailScriptServer server(script);
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = LoopbackOptions(server.Port());
    // Longer than the 2.3 seconds the script pauses. Under the uniform 300 ms the send would time
    // out before the reply.
    options.limits.dataEnd = 5s;  // the other waits keep 300 ms
    MailDialogModel dialog(state_, prompter_, options);
    EXPECT_EQ(OpenAndSend(dialog, ThreeEntries()), MailSendResult::Sent);
    EXPECT_EQ(state_.firstUnsentLine, 15u);
    // The three escaped bytes are the UTF-8 form of a single ellipsis character.
    const std::string waiting = "Waiting for the server to accept the message\xE2\x80\xA6 ";
    // The count replaces itself: one line, at its last value.
    EXPECT_NE(dialog.StatusText().find("\r\n" + waiting + "2 s\r\nMessage sent\r\n"),
              std::string::npos)
        << dialog.StatusText();
    // The final text no longer holds the earlier count, so the loop below looks for it in the
    // snapshots taken during the wait.
    EXPECT_EQ(dialog.StatusText().find(waiting + "1 s"), std::string::npos);
    bool countedOne = false;
    for (const std::string& seen : statusSeen_)
        countedOne |= seen.find(waiting + "1 s\r\n") != seen.npos;
    EXPECT_TRUE(countedOne);
}

// No answer after the whole message went out: the server may have it, so
// the user is told, and the report stays unsent.
TEST_F(MailDialogTest, SilenceAfterTheEndOfDataMayHaveDelivered) {
    std::vector<testing::MailScriptStep> script = {Say("220 ready\r\n"), Hear(), Say("250 hi\r\n")};
    for (auto& step : Transaction("")) script.push_back(step);
    // Keeps the connection open and silent well past the 300 ms limit, so the client runs into its
    // timeout rather than a closed connection.
    script.push_back(Pause(1000ms));
    MailScriptServer server(script);
    ASSERT_NE(server.Port(), 0);
    MailDialogOptions options = LoopbackOptions(server.Port());
    MailDialogModel dialog(state_, prompter_, options);
    EXPECT_EQ(OpenAndSend(dialog, ThreeEntries()), MailSendResult::SendFailed);
    EXPECT_EQ(state_.firstUnsentLine, 0u);
    EXPECT_NE(dialog.StatusText().find(
                  "No answer within 0.3 seconds while waiting for the server to accept the "
                  "message. The server had the whole message, so it may have been delivered; "
                  "the report stays unsent"),
              std::string::npos)
        << dialog.StatusText();
}

TEST_F(MailDialogTest, ReportStoppedAtTheBodysLimitSaysTheRestComesNext) {
    MailDialogModel dialog(state_, prompter_, Options());
    const std::vector<std::string> log = ThreeEntries();
    // Room for the fixed lines and one entry of 5 lines.
    dialog.Open(log, 300);
    EXPECT_EQ(dialog.ReportEnd(), 5u);
    EXPECT_EQ(
        dialog.StatusText(),
        "Press 'Send' button to complete operation\r\n"
        "The report holds the log up to line 5 of 15; the rest goes with the next report.\r\n");
}

TEST_F(MailDialogTest, SeveralRecipientsEachGetARcptAndShareTheToLine) {
    // Two recipients need two RCPT turns, so compared with Conversation() the DATA command moves
    // to index 4 and the message to index 5.
    MailScriptServer server({Say("220 ready\r\n"), Hear(), Say("250 hi\r\n"), Hear(),
                             Say("250 ok\r\n"), Hear(), Say("250 ok\r\n"), Hear(),
                             Say("250 ok\r\n"), Hear(), Say("354 go\r\n"), HearData(),
                             Say("250 queued\r\n"), Hear(), Say("221 bye\r\n")});
    ASSERT_NE(server.Port(), 0);
    MailDialogModel dialog(state_, prompter_, LoopbackOptions(server.Port()));
    dialog.Open({"Hacker IP: 10.0.0.7 (gate.isp.example)"});
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    fields.to = "Support <support@isp.example>, abuse@isp.example";
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::Sent) << dialog.StatusText();
    const std::vector<std::string> lines = server.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "RCPT TO:<support@isp.example>\r\n");
    EXPECT_EQ(lines[3], "RCPT TO:<abuse@isp.example>\r\n");
    // The header joins the recipients with a bare comma. One without a name appears as the plain
    // address, without angle brackets.
    EXPECT_NE(lines[5].find("\r\nTo: Support  <support@isp.example>,abuse@isp.example\r\n"),
              std::string::npos)
        << lines[5];
}

}  // namespace
}  // namespace vellox
