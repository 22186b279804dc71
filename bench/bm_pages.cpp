// The log window under a flood of lines, offscreen: lines appended in the
// batches the main window hands on, scrolled to the last, with the view's
// layout and painting done after each batch (QApplication::processEvents).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include "pages/CMainNetwork.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "vellox-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

QStringList Batch(int lines) {
    const QStringList entry = {
        QString(73, '-'), QStringLiteral("Type of attack: TCP port scanning"),
        QStringLiteral("Time: Fri Dec 18 19:40:01 2026 [GMT +00:00]"),
        QStringLiteral("Hacker IP: 172.16.3.141 ()"), QStringLiteral("Ports: 47210->80")};
    QStringList batch;
    for (int i = 0; i < lines; ++i) batch << entry[i % entry.size()];
    return batch;
}

// range(0): lines per batch (one drain of the posted lines).
void BM_LogWindowAppend(benchmark::State& state) {
    App();
    vellox::CMainNetwork page;
    page.resize(640, 480);
    page.show();
    const QStringList batch = Batch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        page.AddLines(batch);
        page.SetTopIndex(page.LineCount() - 1);
        QApplication::processEvents();
        if (page.LineCount() > 1000000) {
            state.PauseTiming();
            page.ClearLog();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogWindowAppend)->Arg(1)->Arg(5)->Arg(500)->Unit(benchmark::kMicrosecond);

// The widget list the log window had before: one item per line.
void BM_LogWindowAppendItemList(benchmark::State& state) {
    App();
    QListWidget list;
    list.setUniformItemSizes(true);
    list.resize(640, 480);
    list.show();
    const QStringList batch = Batch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const QString& line : batch) list.addItem(line);
        list.scrollToItem(list.item(list.count() - 1), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogWindowAppendItemList)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
