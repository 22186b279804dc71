// A new adapter chosen in Options is watched at once: the running monitor
// stops through its handshake and starts again on the new adapter, and the
// log window says so. (GoogleTest, so the ThreadSanitizer run sees only the
// window's and the monitor's threads.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "options_fakes.h"
#include "pages/CMainNetwork.h"
#include "pages/Commands.h"
#include "shell/CMainSheet.h"
#include "shell/CMonitorPage.h"
#include "shell/CWndListDlg.h"
#include "shell/OptionsLaunch.h"
#include "shell/OptionsRules.h"

using namespace vellox;
using vellox::test::ServeUntil;
namespace pn = vellox::profile;

namespace {

// A monitor that notes the adapter it was started on, receives until it is
// asked to stop and then acknowledges as the receive loop does.
struct RecordingMonitor {
    ManualResetEvent stop;
    std::mutex mutex;
    std::vector<std::string> adapters;  // one per start
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    int Run(MonitorHost& host) {
        const int now = ++running;
        if (now > mostAtOnce) mostAtOnce = now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            adapters.push_back(host.AdapterKey());
        }
        host.Reports().AddLine("receiving on " + host.AdapterKey());
        for (int step = 0; step < 20000 && !stop.IsSet(); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --running;
        stop.Reset();
        return 0;
    }
    std::vector<std::string> Adapters() {
        std::lock_guard<std::mutex> lock(mutex);
        return adapters;
    }
};

// Chooses `entry` on the Monitor page of the Options sheet once it is open,
// then presses OK; a sheet not found within two seconds is left alone.
void ChooseAdapterWhenShown(int entry) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, entry] {
        auto* sheet = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
        if (sheet == nullptr && ++*tries < 400) return;
        timer->stop();
        timer->deleteLater();
        if (sheet == nullptr) return;
        sheet->SetCurrentPage(kMonitorPageIndex);
        sheet->MonitorPage()->AdapterBox()->setCurrentIndex(entry);
        sheet->OnOk();
        if (sheet->isVisible()) sheet->reject();
    });
    timer->start(5);
}

QStringList LogLines(CWndListDlg& window) {
    QStringList lines;
    CMainNetwork* log = window.Sheet()->Network();
    for (int i = 0; i < log->LineCount(); ++i) lines << log->LineText(i);
    return lines;
}

}  // namespace

class AdapterChangeTest : public ::testing::Test {
  protected:
    std::unique_ptr<test::OptionsWorld> world_;
    test::TrayRecord tray_;
    RecordingMonitor monitor_;

    std::unique_ptr<CWndListDlg> StartWindow() {
        MonitorBinding binding;
        binding.stopEvent = &monitor_.stop;
        binding.threadBody = [this](MonitorHost& host) { return monitor_.Run(host); };
        auto window =
            std::make_unique<CWndListDlg>(world_->Settings(), world_->prompter, binding,
                                          std::make_unique<test::FakeTrayBackend>(&tray_));
        window->Create();
        window->Start();
        return window;
    }

    void SetUp() override {
        world_ = std::make_unique<test::OptionsWorld>();
        world_->adapters.table = {{"eth0", "e1000"}, {"eth1", "virtio"}};
        world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "eth0");
        world_->Settings().WriteProfileInt(pn::kSettings, pn::kRunMinimized, 1);
    }
};

TEST_F(AdapterChangeTest, ANewAdapterRestartsTheMonitorOnIt) {
    auto window = StartWindow();
    const OptionsServices services = world_->Services();
    InstallOptionsCommand(*window, services);
    ASSERT_TRUE(ServeUntil([&] { return monitor_.Adapters().size() == 1; }));

    ChooseAdapterWhenShown(1);  // "eth1: virtio"
    window->OnCommand(kCmdOptions);
    EXPECT_EQ(world_->Text(pn::kSettings, pn::kAdapterName), "eth1");
    ASSERT_TRUE(ServeUntil([&] { return monitor_.Adapters().size() == 2; }));
    EXPECT_EQ(monitor_.Adapters(), (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_EQ(window->AdapterKey(), "eth1");
    EXPECT_EQ(monitor_.mostAtOnce.load(), 1);  // the old one had stopped first
    ASSERT_TRUE(ServeUntil([&] { return LogLines(*window).contains("receiving on eth1"); }));
    const QStringList lines = LogLines(*window);
    const int said = lines.indexOf("Adapter changed: monitoring restarts on eth1.");
    ASSERT_GE(said, 0) << lines.join('\n').toStdString();
    EXPECT_LT(said, lines.indexOf("receiving on eth1"));

    // The same adapter again changes nothing.
    ChooseAdapterWhenShown(1);
    window->OnCommand(kCmdOptions);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(monitor_.Adapters().size(), 2u);
    window->close();
    EXPECT_TRUE(window->MonitorFinished());
}

// Cancelled at the first start, the program runs without an adapter; the
// adapter chosen later starts monitoring.
TEST_F(AdapterChangeTest, AnAdapterChosenLaterStartsMonitoring) {
    world_->Settings().WriteProfileString(pn::kSettings, pn::kAdapterName, "");
    MonitorBinding binding;
    binding.stopEvent = &monitor_.stop;
    // Without an adapter the monitor ends at once, leaving the event set.
    binding.threadBody = [this](MonitorHost& host) {
        if (host.AdapterKey().empty()) {
            monitor_.stop.Set();
            return -1;
        }
        return monitor_.Run(host);
    };
    auto window = std::make_unique<CWndListDlg>(world_->Settings(), world_->prompter, binding,
                                                std::make_unique<test::FakeTrayBackend>(&tray_));
    window->Create();
    window->Start();
    ASSERT_TRUE(ServeUntil([&] { return window->MonitorFinished(); }));
    EXPECT_TRUE(window->RestartMonitor("eth0"));
    ASSERT_TRUE(ServeUntil([&] { return monitor_.Adapters().size() == 1; }));
    EXPECT_EQ(monitor_.Adapters()[0], "eth0");
    window->close();
    EXPECT_TRUE(window->MonitorFinished());
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
