#include "monitor_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "platform/Prompter.h"
#include "regmon/GuardBaseline.h"
#include "regmon/RegMonitor.h"
#include "report/EventOutputs.h"
#include "report/LogFile.h"

namespace vellox {

namespace {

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
    lines.push_back("Answer: " + answer.outcome);
    return lines;
}

}  // namespace

// Answers the guard's questions by the mode; other boxes are messages, told
// on standard error and given their harmless answer.
class GuardPrompter : public Prompter {
  public:
    explicit GuardPrompter(GuardAnswerMode mode) : mode_(mode) {}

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
        if (mode_ == GuardAnswerMode::Keep) return kAnswerYes;
        if (mode_ == GuardAnswerMode::Undo) return kAnswerNo;
        std::fprintf(stdout, "%s\nAllow this change? [y/n] ", text.c_str());
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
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
    GuardAnswerMode mode_;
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

HeadlessGuard::~HeadlessGuard() = default;

bool HeadlessGuard::Start() {
    if (!monitor_->WatchListLoaded()) return false;
    monitor_->ReadInitialState();
    return true;
}

void HeadlessGuard::Check() { monitor_->Check(); }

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
    const struct timespec second = {1, 0};
    while (true) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &second);
        if (signal == SIGINT || signal == SIGTERM) break;
        guard.Check();
    }
    return guard.StoreBaseline() ? 0 : 1;
}

}  // namespace vellox
