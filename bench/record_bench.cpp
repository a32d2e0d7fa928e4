// A long record: what a day of changes costs in memory, and how long the
// timeline takes to draw it all at once.
//
// 1. Memory. A ChangeStore is filled from an injected clock (a day's
//    milliseconds counted up, never the real clock): one input toggling every
//    second (86,400 changes), all sixteen signals toggling every second
//    (1,382,400), and all sixteen every half second, which runs into the
//    store's bound of 2,000,000 changes. Each case runs in a child process of
//    its own, so that one case's freed memory never hides the next one's
//    growth; it reports the growth of the resident set, the growth of the heap
//    in use (mallinfo2) and the store's own figure (its changes times their
//    size). The goal is under 50 MB.
// 2. Drawing. A timeline window on the same record (offscreen unless
//    QT_QPA_PLATFORM says) is zoomed out to the whole day, and a frame is
//    drawn again and again: the lanes built from the record, QCustomPlot's
//    replot and the widget's repaint. The time of each frame is taken around
//    all three; QCustomPlot's own replotTime() is shown beside it. The goal
//    is within a frame of a 60 Hz screen, 16.7 ms. A one-minute view at the
//    end of the day is drawn too, for comparison.
//
// Never run as a test: the figures depend on the machine.
#include "core/watch/changestore.h"
#include "ui/timeline/timelinewindow.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kStartMs = 1'767'225'600'000; // 2026-01-01 00:00 UTC
constexpr double kGoalMb = 50;
constexpr double kGoalFrameMs = 1000.0 / 60;
constexpr int kFrames = 15;

struct Case
{
    const char *name;
    int signalsToggling; // the first n inputs, then the relays
    qint64 periodMs;
};

const Case kCases[] = {
    {"one input every second", 1, 1000},
    {"16 signals every second", 16, 1000},
    {"16 signals every 500 ms (the bound)", 16, 500},
};

// Inputs first: the case of one toggling signal is an input, X00.
int signalOf(int n) { return (ChangeStore::kFirstInput + n) % ChangeStore::kSignals; }

// Records the case's day: every toggling signal changes once per period.
void fill(ChangeStore &store, const Case &c)
{
    bool on = false;
    for (qint64 t = 0; t < kDayMs; t += c.periodMs) {
        on = !on;
        for (int n = 0; n < c.signalsToggling; ++n)
            store.record(signalOf(n), kStartMs + t, on ? ChangeStore::On : ChangeStore::Off);
    }
}

// A field of /proc/self/status in kB.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// One case in this process: prints its line, true when under the goal.
bool measureMemory(const Case &c)
{
    const qint64 rssBefore = statusKb("VmRSS");
    const std::size_t heapBefore = mallinfo2().uordblks;
    ChangeStore store;
    fill(store, c);
    const qint64 rssAfter = statusKb("VmRSS");
    const std::size_t heapAfter = mallinfo2().uordblks;
    const double rss = mb(double(rssAfter - rssBefore) * 1024);
    const double heap = mb(double(heapAfter - heapBefore));
    const double own = mb(double(store.size() * sizeof(ChangeStore::Change)));
    std::printf("  %-38s %9zu changes  RSS +%6.1f MB  heap +%6.1f MB  store %6.1f MB  %s\n", c.name, store.size(),
                rss, heap, own, std::max(rss, heap) < kGoalMb ? "under 50 MB" : "OVER 50 MB");
    std::fflush(stdout);
    return std::max(rss, heap) < kGoalMb;
}

// Each case in a child process of its own.
bool memoryCases()
{
    std::printf("Memory of a day's record (goal: under %.0f MB)\n", kGoalMb);
    std::fflush(stdout);
    bool ok = true;
    for (const Case &c : kCases) {
        const pid_t child = fork();
        if (child == 0)
            _exit(measureMemory(c) ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

struct FrameTimes
{
    double medianMs;
    double worstMs;
    double replotMs; // QCustomPlot's own, the median
};

// Draws kFrames frames of the window's present view.
FrameTimes drawFrames(TimelineWindow &tl)
{
    std::vector<double> times, replots;
    QCustomPlot *plot = tl.plot();
    for (int i = 0; i < kFrames; ++i) {
        // Moving the cursor makes the next frame a real one.
        tl.setCursorAt((tl.viewFrom() + tl.viewTo()) / 2 + i);
        QElapsedTimer t;
        t.start();
        tl.drawFrame();
        plot->repaint();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        replots.push_back(plot->replotTime());
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::sort(replots.begin(), replots.end());
    return {times[times.size() / 2], times.back(), replots[replots.size() / 2]};
}

void printFrames(const char *what, const FrameTimes &f)
{
    std::printf("    %-22s frame median %7.2f ms  worst %7.2f ms  (replotTime %6.2f ms)  %s\n", what, f.medianMs,
                f.worstMs, f.replotMs, f.medianMs <= kGoalFrameMs ? "within a frame" : "SLOWER than a frame");
}

// The day's record in a timeline window: the whole day, then its last minute.
// With a folder, the two views are saved there as PNG files to be looked at.
bool drawingCase(const Case &c, int index, const QString &saveIn)
{
    auto store = std::make_shared<ChangeStore>();
    fill(*store, c);
    TimelineWindow tl(nullptr, store, {});
    tl.wallClock = [] { return kStartMs + kDayMs; };
    tl.findChild<QCheckBox *>(QStringLiteral("ChkFollow"))->setChecked(false);
    tl.resize(1000, 640);
    tl.show();
    QCoreApplication::processEvents();
    std::printf("  %s (%zu changes), plot %d px wide\n", c.name, store->size(), tl.plot()->axisRect()->width());
    tl.setView(store->firstMs(), kStartMs + kDayMs);
    const FrameTimes day = drawFrames(tl);
    printFrames("the whole day", day);
    const QString stem = saveIn + QStringLiteral("/record-%1-").arg(index);
    if (!saveIn.isEmpty())
        tl.exportPng(stem + QStringLiteral("day.png"));
    tl.setView(kStartMs + kDayMs - 60'000, kStartMs + kDayMs);
    printFrames("its last minute", drawFrames(tl));
    if (!saveIn.isEmpty())
        tl.exportPng(stem + QStringLiteral("minute.png"));
    std::fflush(stdout);
    return day.medianMs <= kGoalFrameMs;
}

} // namespace

int main(int argc, char **argv)
{
    const bool save = argc == 3 && std::strcmp(argv[1], "--save") == 0;
    if (argc > 1 && !save) {
        std::printf("usage: kestrune-record-bench [--save DIR]\n"
                    "Fills the record of changes with a day of toggling signals and prints its memory, then\n"
                    "draws it zoomed out in the timeline window and prints the time of a frame. --save writes\n"
                    "each drawn view to DIR as a PNG file.\n"
                    "Exit status: 0 goals met, 1 a goal missed.\n");
        return 0;
    }
    // Before any window system: the children need none.
    const bool memoryOk = memoryCases();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("Drawing a day's record (goal: a frame within %.1f ms)\n", kGoalFrameMs);
    bool drawOk = true;
    const QString saveIn = save ? QString::fromLocal8Bit(argv[2]) : QString();
    for (int i = 0; i < int(std::size(kCases)); ++i)
        drawOk = drawingCase(kCases[i], i + 1, saveIn) && drawOk;
    return memoryOk && drawOk ? 0 : 1;
}
