#pragma once
// Fakes shared by the window suites: a prompter that records and answers
// every box, a tray that records what it was asked to show, a profile in
// memory, and a bounded wait that serves the event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"
#include "shell/CSystemTray.h"

namespace vellox::test {

// Serves the event loop until `done` holds; false after ten seconds.
template <typename Condition>
bool ServeUntil(Condition done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class FakePrompter : public Prompter {
  public:
    struct Box {
        std::string text;
        std::string caption;
    };
    int Show(const std::string& text, const std::string& caption, PromptButtons,
             PromptIcon) override {
        boxes.push_back({text, caption});
        return answer;
    }
    std::vector<Box> boxes;
    int answer = kAnswerOk;
};

struct TrayRecord {
    bool available = true;
    bool shown = false;
    QString tip;
    int iconChanges = 0;
    QMenu* menu = nullptr;
};

class FakeTrayBackend : public TrayBackend {
  public:
    explicit FakeTrayBackend(TrayRecord* record) : record_(record) {}
    bool Available() override { return record_->available; }
    void Show(const QIcon&, const QString& tip) override {
        record_->shown = true;
        record_->tip = tip;
    }
    void Hide() override { record_->shown = false; }
    void SetToolTip(const QString& tip) override { record_->tip = tip; }
    void SetIcon(const QIcon&) override { ++record_->iconChanges; }
    void SetContextMenu(QMenu* menu) override { record_->menu = menu; }

  private:
    TrayRecord* record_;
};

// A profile in memory, installed as the program's profile while it lives.
struct MemoryProfile {
    MemoryProfile() { SetProfile(&settings); }
    ~MemoryProfile() { SetProfile(nullptr); }
    MemoryKeyStore store;
    SettingsStore settings{store, profile::kRootPath};
};

}  // namespace vellox::test
