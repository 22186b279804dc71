// The log window under a flood of lines, offscreen: lines appended in the
// batches the main window hands on, scrolled to the last, with the view's
// layout and painting done after each batch (QApplication::processEvents).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <malloc.h>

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

// Memory of a flood: 1,000 reports a second for range(1) seconds (five-line
// reports, in batches of 50 as the drains hand them on) into the log window
// with range(0) lines at most (0: no limit). Counters: the heap the window
// still holds afterwards, in all and per report, and the lines it keeps. With
// a limit the heap stays the same however long the flood lasts.
void BM_LogWindowFloodMemory(benchmark::State& state) {
    App();
    const int limit = static_cast<int>(state.range(0));
    const int reports = 1000 * static_cast<int>(state.range(1));
    const QStringList batch = Batch(50 * 5);
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        {
            vellox::CMainNetwork page;
            page.SetLineLimit(limit);
            page.resize(640, 480);
            page.show();
            for (int drained = 0; drained < reports / 50; ++drained) {
                // Each line its own text, as the real reports' times and ports are.
                QStringList lines;
                lines.reserve(batch.size());
                for (const QString& line : batch) lines << QString(line).append(QChar(u' '));
                page.AddLines(lines);
                page.SetTopIndex(page.LineCount() - 1);
                QApplication::processEvents();
            }
            state.PauseTiming();
            const double held = static_cast<double>(mallinfo2().uordblks - before);
            state.counters["held_MB"] = held / (1024.0 * 1024.0);
            state.counters["per_report_B"] = held / reports;
            state.counters["lines_kept"] = page.LineCount();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_LogWindowFloodMemory)
    ->Args({0, 30})
    ->Args({100000, 30})
    ->Args({100000, 120})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
