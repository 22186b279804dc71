#include "shell/WindowReports.h"

#include <QMetaObject>

#include "report/ReportText.h"
#include "shell/AttackNotices.h"
#include "shell/CSystemTray.h"

namespace vellox {

WindowReports::WindowReports(Outputs outputs, QObject* parent)
    : QObject(parent), outputs_(std::move(outputs)) {}

void WindowReports::PostLine(const std::string& line) {
    Item item;
    item.line = line;
    Post(std::move(item));
}

void WindowReports::PostLines(const std::string* lines, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) PostLine(lines[i]);
}

void WindowReports::OnAttack(const AttackEvent& event) {
    Item item;
    item.kind = Item::kAttack;
    item.event = event;
    Post(std::move(item));
}

void WindowReports::OnHeldBack(const HeldBackSummary& summary) {
    Item item;
    item.kind = Item::kHeldBack;
    item.summary = summary;
    Post(std::move(item));
}

void WindowReports::PostTrayAlert(const std::string& tip) {
    Item item;
    item.kind = Item::kTray;
    item.line = tip;
    Post(std::move(item));
}

void WindowReports::Post(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(item));
    if (scheduled_) return;
    scheduled_ = true;
    // Queued: runs on this object's thread once its event loop gets there;
    // dropped if the window is gone by then. Called by name, so that the
    // queued call holds nothing of ours: what it carries is in pending_,
    // handed over under the mutex. Posted under the mutex too, so that the
    // queued call's own event, made here and freed on the window's thread
    // after Drain, is ordered by a lock the thread checker sees (Qt's own
    // queue lock is invisible to it).
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void WindowReports::Drain() {
    std::vector<Item> items;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items.swap(pending_);
        scheduled_ = false;
    }
    if (items.empty()) return;
    QStringList lines;
    QString tip;
    std::vector<const AttackEvent*> attacks;
    for (const Item& item : items) {
        switch (item.kind) {
            case Item::kLine:
                lines << QString::fromStdString(item.line);
                break;
            case Item::kAttack:
                for (const std::string& line : AttackWindowLines(item.event)) {
                    lines << QString::fromStdString(line);
                }
                tip = AttackTip(item.event, CSystemTray::kMaxTip);
                attacks.push_back(&item.event);
                break;
            case Item::kTray:
                tip = QString::fromStdString(item.line);
                break;
            case Item::kHeldBack:
                for (const std::string& line : HeldBackWindowLines(item.summary)) {
                    lines << QString::fromStdString(line);
                }
                tip = QString::fromStdString(HeldBackTrayTip(item.summary));
                break;
        }
    }
    if (outputs_.addLines) outputs_.addLines(lines);
    // The latest report's tip; the animation runs once for the batch.
    if (!tip.isEmpty() && outputs_.windowHidden && outputs_.windowHidden() && outputs_.trayAlert) {
        outputs_.trayAlert(tip);
    }
    if (outputs_.dialogs) {
        for (const AttackEvent* event : attacks) outputs_.dialogs(*event);
    }
}

}  // namespace vellox
