#include "monitor_guard.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/Prompter.h"
#include "regmon/GuardBaseline.h"
#include "regmon/RegMonitor.h"
#include "report/EventOutputs.h"
#include "report/LogFile.h"

namespace vellox {

namespace {

// How long a change event waits for the rest of its writer's burst.
constexpr int kEventSettleMs = 20;

// Keeps empty pieces, so even empty text gives one line: "a\nb" gives "a" and "b", while "a\n"
// gives "a" and an empty second line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return lines;
}

// The one record of a question and its answer: the question's own text,
// then "Answer: ...".
std::vector<std::string> AnswerRecord(const GuardAnswer& answer) {
    std::vector<std::string> lines = SplitLines(answer.question);
    // The answer has to stay the last line, because the sink prints only that one in Ask mode.
    lines.push_back("Answer: " + answer.outcome);
    return lines;
}

}  // namespace

// Answers the guard's questions by the mode; other boxes are messages, told
// on standard error and given their harmless answer. A stop signal waiting
// to be taken (the callers block SIGINT and SIGTERM) ends every question
// unanswered, so that nothing is undone on the way out.
class GuardPrompter : public Prompter {
  public:
    explicit GuardPrompter(GuardAnswerMode mode) : mode_(mode) {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // Only watched, never read: the caller's wait still takes the signal.
        stopSignals_ = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~GuardPrompter() override {
        if (stopSignals_ >= 0) close(stopSignals_);
    }
    GuardPrompter(const GuardPrompter&) = delete;
    GuardPrompter& operator=(const GuardPrompter&) = delete;

    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override {
        (void)caption;
        (void)icon;
        std::fprintf(stderr, "vellox-monitor: %s\n", text.c_str());
        // Nothing is deleted on a message's account.
        return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel ? kAnswerNo
               : buttons == PromptButtons::OkCancel ? kAnswerCancel
                                                    : kAnswerOk;
    }

    int AskRequired(const std::string& text, const std::string& caption, PromptIcon icon) override {
        (void)caption;
        (void)icon;
        if (StopWaiting()) return kAnswerCancel;
        if (mode_ == GuardAnswerMode::Keep) return kAnswerYes;
        if (mode_ == GuardAnswerMode::Undo) return kAnswerNo;
        std::fprintf(stdout, "%s\nAllow this change? [y/n] ", text.c_str());
        std::fflush(stdout);
        std::string line;
        while (true) {
            const LineRead read = ReadAnswerLine(&line);
            if (read == LineRead::Stopped) {
                std::fputs("\n(not answered: vellox-monitor is ending)\n", stdout);
                std::fflush(stdout);
                return kAnswerCancel;
            }
            if (read == LineRead::End) break;
            if (line == "y" || line == "Y" || line == "yes") return kAnswerYes;
            if (line == "n" || line == "N" || line == "no") return kAnswerNo;
            std::fputs("Please answer y or n: ", stdout);
            std::fflush(stdout);
        }
        // No more input: the change stays, as with --answer keep.
        std::fputc('\n', stdout);
        return kAnswerYes;
    }

  private:
    enum class LineRead { Line, End, Stopped };

    bool StopWaiting() const {
        pollfd stop{stopSignals_, POLLIN, 0};
        return stopSignals_ >= 0 && poll(&stop, 1, 0) == 1;
    }

    // One line of standard input without its end, read straight from the
    // descriptor so that a stop signal is heard while it waits.
    LineRead ReadAnswerLine(std::string* line) {
        line->clear();
        while (true) {
            pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {stopSignals_, POLLIN, 0}};
            if (poll(waits, stopSignals_ >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                return LineRead::End;
            }
            if ((waits[1].revents & POLLIN) != 0) return LineRead::Stopped;
            char c = 0;
            const ssize_t got = read(STDIN_FILENO, &c, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return line->empty() ? LineRead::End : LineRead::Line;
            if (c == '\n') return LineRead::Line;
            *line += c;
        }
    }

    GuardAnswerMode mode_;
    int stopSignals_ = -1;
};

HeadlessGuard::HeadlessGuard(KeyStore& store, GuardAnswerMode mode, const std::string& baselineFile)
    : prompter_(std::make_unique<GuardPrompter>(mode)) {
    SetGuardBaselineFile(baselineFile);
    monitor_ = std::make_unique<CRegMonitor>(store, *prompter_);
    monitor_->SetAnswerSink([mode](const GuardAnswer& answer) {
        const std::vector<std::string> lines = AnswerRecord(answer);
        // Asked on the terminal, the question is on screen already.
        const std::size_t first = mode == GuardAnswerMode::Ask ? lines.size() - 1 : 0;
        for (std::size_t i = first; i < lines.size(); ++i)
            std::fprintf(stdout, "%s\n", lines[i].c_str());
        std::fflush(stdout);
        if (!AppendLogFileRecord(lines)) std::fputs("Unable to open vellox.log\n", stdout);
        PublishGuardEvent(
            GuardEventFor(answer.question, answer.item, answer.entry, answer.outcome));
    });
}

// Defined here because unique_ptr needs the full types to delete them, and the header only
// declares them.
HeadlessGuard::~HeadlessGuard() = default;

bool HeadlessGuard::Start() {
    if (!monitor_->WatchListLoaded()) return false;
    monitor_->ReadInitialState();
    return true;
}

void HeadlessGuard::Check() { monitor_->Check(); }

int HeadlessGuard::ChangeEventFd() const { return monitor_->ChangeEventFd(); }

bool HeadlessGuard::TakeChangeEvents() { return monitor_->TakeChangeEvents(); }

bool HeadlessGuard::StoreBaseline() { return monitor_->StoreBaseline(); }

GuardAnswerMode DefaultGuardAnswerMode() {
    return isatty(STDIN_FILENO) ? GuardAnswerMode::Ask : GuardAnswerMode::Keep;
}

int RunGuardOnly(KeyStore& store, const MonitorOptions& options, const std::string& baselineFile) {
    HeadlessGuard guard(store, options.answer, baselineFile);
    if (!guard.Start()) return 1;
    guard.Check();
    if (options.once) return guard.StoreBaseline() ? 0 : 1;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The stop signals and the change events in one wait; the timed check
    // comes once a second whatever else happens.
    const int stop = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + std::chrono::seconds(1);
    while (true) {
        pollfd waits[2] = {{stop, POLLIN, 0}, {guard.ChangeEventFd(), POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, left > 0 ? int(left) : 0);
        if (ready < 0 && errno != EINTR) break;
        if (stop < 0) {
            // No signalfd: the signals are looked for at each pass.
            const struct timespec none = {0, 0};
            const int signal = sigtimedwait(&stopSignals, nullptr, &none);
            if (signal == SIGINT || signal == SIGTERM) break;
        } else if (waits[0].revents & POLLIN) {
            break;
        }
        if (ready > 0 && (waits[1].revents & POLLIN)) {
            // A writer seldom stops at one event: its burst is taken whole.
            poll(nullptr, 0, kEventSettleMs);
            if (guard.TakeChangeEvents()) guard.Check();
        }
        if (Clock::now() >= due) {
            guard.Check();
            due = Clock::now() + std::chrono::seconds(1);
        }
    }
    if (stop >= 0) close(stop);
    return guard.StoreBaseline() ? 0 : 1;
}

}  // namespace vellox
