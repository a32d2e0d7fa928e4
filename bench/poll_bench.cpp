// Polling rate: how many reads a second kestrune-cli watch gets through.
//
// 1. The line's limit. A poll cycle is a relay read and an input read; each
//    transaction is an 8-byte request, a frame gap, a 6-byte answer and a
//    frame gap before the next request. Worked out from the function-code
//    table's frame lengths and the frame gap at each baud rate.
// 2. Against the virtual board with --wire (answers held for their time on a
//    line at the baud rate the program set): watch with back-to-back cycles,
//    and a libmodbus master (modbus_read_bits + modbus_read_input_bits) for
//    comparison, at 9600 and 115200 baud; and the status window's live
//    polling at its smallest period (offscreen unless QT_QPA_PLATFORM says).
// 3. The software ceiling: the same over a pseudo-terminal without --wire,
//    where no line limits the rate.
//
// Transactions a second are counted from what each master reports (watch's
// cycle count on standard error, the master's own loop); never run as a test.
//
// --cpu (run through bench/poll_cpu.sh, which starts a private Xvfb and passes
// its process id): the CPU the window costs. The status window polls the
// virtual board (--wire) at 9600 baud at its smallest period, with the
// timeline open and following, all on the X server; after a settling time
// the CPU time of this process and of the X server (utime + stime from
// /proc/PID/stat) is taken over the run, as a share of one core.
#include "core/protocol/frames.h"
#include "core/protocol/functioncodes.h"
#include "core/protocol/rtuframer.h"
#include "core/util/linebits.h"
#include "core/util/wholefile.h"
#include "core/serial/portsettings.h"
#include "core/watch/pollscheduler.h"
#include "ui/app/dialogs.h"
#include "ui/app/relay.h"
#include "ui/status/devicestatus.h"
#include "ui/status/livepolling.h"
#include "ui/status/statuswindowhost.h"
#include "ui/timeline/timelinewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <modbus.h>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

struct Limit
{
    double transactionUs;
    double perSecond;
};

Limit lineLimit(int baud)
{
    const int bits = bitsPerChar(8, 'N', 1);
    const QByteArray request = frames::ReadRelaysFrame(33);
    const int answer = functioncodes::answerLengthFor(request);
    const double us = double(RtuFramer::transmitUs(int(request.size()) + answer, baud, bits))
        + 2.0 * double(RtuFramer::frameGapUs(baud, bits));
    return {us, 1e6 / us};
}

// The virtual board on a link in dir; stopped when the object goes.
class Board
{
public:
    Board(const QString &link, bool wire)
    {
        QStringList args{QStringLiteral("--headless"), QStringLiteral("--link"), link};
        if (wire)
            args << QStringLiteral("--wire");
        // Its frame log is not read: it would fill the pipe.
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(QStringLiteral(KESTRUNE_BOARD_PATH), args);
        m_proc.waitForReadyRead(10000);
        m_proc.readLine();
    }
    ~Board()
    {
        m_proc.write("quit\n");
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }

private:
    QProcess m_proc;
};

// watch --interval 0 for the given time: transactions a second.
double watchRate(const QString &link, int baud, double seconds)
{
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(KESTRUNE_CLI_PATH),
              {QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--interval"),
               QStringLiteral("0"), QStringLiteral("--duration"), QString::number(seconds), QStringLiteral("watch")});
    cli.waitForFinished(int(seconds * 1000) + 30000);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) cycles in ([0-9.]+) s")).match(err);
    // An answer still held for the line when watch ended must not be taken
    // by the next master for its own.
    QThread::msleep(300);
    return m.hasMatch() ? 2.0 * m.captured(1).toDouble() / m.captured(2).toDouble() : 0;
}

// A libmodbus master reading the relays and the inputs in turn.
double libmodbusRate(const QString &link, int baud, double seconds)
{
    const QByteArray device = QFileInfo(link).symLinkTarget().toLocal8Bit();
    modbus_t *ctx = modbus_new_rtu(device.constData(), baud, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 33) != 0 || modbus_connect(ctx) != 0) {
        if (ctx)
            modbus_free(ctx);
        return 0;
    }
    // Answers watch left unread in the line's buffer are not ours.
    QThread::msleep(100);
    modbus_flush(ctx);
    if (qEnvironmentVariableIsSet("KESTRUNE_BENCH_DEBUG"))
        modbus_set_debug(ctx, 1);
    uint8_t bits[8];
    long done = 0;
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < qint64(seconds * 1e9)) {
        if (modbus_read_bits(ctx, 0, 8, bits) == 8)
            ++done;
        if (modbus_read_input_bits(ctx, 0, 8, bits) == 8)
            ++done;
    }
    const double rate = double(done) / (double(t.nsecsElapsed()) / 1e9);
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

// Message boxes are printed, never shown.
struct PrintDialogs : Dialogs
{
    void message(const QString &, const QString &text, Icon) override { std::printf("message: %s\n", qPrintable(text)); }
    std::optional<QString> file(const FileRequest &) override { return std::nullopt; }
};

void runEventLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window on COM1 of the settings folder (its link is the board's)
// at a baud rate, its status window polling at its smallest period.
class PollingWindow
{
public:
    PollingWindow(const QString &folder, int baud)
    {
        const QByteArray sysini = "COM1\r\n" + QByteArray::number(baud) + "\r\nNONE\r\n8\r\n1\r\n";
        if (!writeFileAtomically(settingsFilePath(folder), sysini))
            return;
        relay::Options o;
        o.settingsFolder = folder;
        o.dialogs = &m_dialogs;
        o.quitApplication = [] {};
        m_window = std::make_unique<relay>(o);
        m_window->Form_Load();
        m_window->findChild<QComboBox *>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
        status = m_window->statusWindows()->ShowDeviceStatus();
        if (!status)
            return;
        period = status->findChild<QSpinBox *>(QStringLiteral("TxtPeriod"));
        period->setValue(period->minimum());
        status->findChild<QCheckBox *>(QStringLiteral("ChkAutoRefresh"))->click();
    }
    ~PollingWindow()
    {
        if (status)
            status->findChild<QCheckBox *>(QStringLiteral("ChkAutoRefresh"))->click();
    }
    PollScheduler *scheduler() const { return status ? status->livePolling()->scheduler() : nullptr; }
    relay *window() const { return m_window.get(); }

    devicestatus *status = nullptr;
    QSpinBox *period = nullptr;

private:
    PrintDialogs m_dialogs;
    std::unique_ptr<relay> m_window;
};

// The status window's live polling at its smallest period.
double windowRate(const QString &folder, int baud, double seconds, double limit)
{
    const PollingWindow w(folder, baud);
    if (!w.scheduler())
        return 0;
    QElapsedTimer t;
    t.start();
    runEventLoop(seconds);
    const double rate = 2.0 * double(w.scheduler()->cycles()) / (double(t.elapsed()) / 1000);
    std::printf("              window     %8.1f /s  %5.1f%% of the limit, at its smallest period, %d ms (%lld unanswered)\n",
                rate, 100 * rate / limit, w.period->minimum(), (long long)w.scheduler()->unanswered());
    return rate;
}

// CPU time (user + system) of a process so far, in seconds; -1: unknown.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold spaces), from the
    // third on: utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// --cpu: the window polling at 9600 baud with the timeline following, on
// the X server whose process id is xServer.
int cpuRun(const QString &folder, const QString &link, qint64 xServer, double seconds, bool withTimeline)
{
    const Board board(link, true);
    PollingWindow w(folder, 9600);
    if (!w.scheduler())
        return 1;
    w.window()->show();
    if (withTimeline)
        w.status->findChild<QPushButton *>(QStringLiteral("CmdTimeline"))->click();
    const TimelineWindow *timeline = w.status->livePolling()->timeline();
    runEventLoop(3); // windows mapped, first frames drawn
    const qint64 cycles = w.scheduler()->cycles();
    const int frames = timeline ? timeline->framesDrawn() : 0;
    const double self0 = cpuSeconds(QCoreApplication::applicationPid()), x0 = cpuSeconds(xServer);
    QElapsedTimer t;
    t.start();
    runEventLoop(seconds);
    const double wall = double(t.elapsed()) / 1000;
    const double self = cpuSeconds(QCoreApplication::applicationPid()) - self0, x = cpuSeconds(xServer) - x0;
    std::printf("9600 baud, period %d ms, %s, %.1f s:\n", w.period->value(),
                timeline ? "timeline following" : "no timeline", wall);
    std::printf("  polling    %8.1f transactions/s (%lld unanswered)\n",
                2.0 * double(w.scheduler()->cycles() - cycles) / wall, (long long)w.scheduler()->unanswered());
    if (timeline)
        std::printf("  timeline   %8.1f frames/s\n", double(timeline->framesDrawn() - frames) / wall);
    std::printf("  program    %8.2f %% of a core\n", 100 * self / wall);
    if (x0 >= 0)
        std::printf("  X server   %8.2f %% of a core\n", 100 * x / wall);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&](const char *name, double otherwise) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toDouble() : otherwise;
    };
    const bool cpu = args.contains(QStringLiteral("--cpu"));
    const double seconds = value("--seconds", cpu ? 60 : 5);
    if (args.contains(QStringLiteral("--help")) || seconds <= 0) {
        std::printf("usage: kestrune-poll-bench [--seconds S]  (each run lasts S seconds, default 5)\n"
                    "       kestrune-poll-bench --cpu [--xserver PID] [--seconds S] [--no-timeline]\n"
                    "         (default 60 s; run through poll_cpu.sh)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ports/COM1"));
    if (cpu)
        return cpuRun(dir.path(), link, qint64(value("--xserver", -1)), seconds,
                      !args.contains(QStringLiteral("--no-timeline")));
    for (int baud : {9600, 115200}) {
        const Limit limit = lineLimit(baud);
        std::printf("%6d baud: line limit %.1f transactions/s (%.3f ms each: 14 characters and two frame gaps)\n", baud,
                    limit.perSecond, limit.transactionUs / 1000);
        const Board board(link, true);
        const double watch = watchRate(link, baud, seconds);
        std::printf("              watch      %8.1f /s  %5.1f%% of the limit\n", watch, 100 * watch / limit.perSecond);
        const double master = libmodbusRate(link, baud, seconds);
        std::printf("              libmodbus  %8.1f /s  %5.1f%% of the limit\n", master, 100 * master / limit.perSecond);
        windowRate(dir.path(), baud, seconds, limit.perSecond);
        std::fflush(stdout);
    }
    const Board board(link, false);
    const double watch = watchRate(link, 115200, seconds);
    const double master = libmodbusRate(link, 115200, seconds);
    std::printf("no line timing: watch %.1f /s, libmodbus %.1f /s: watch at %.1f%% of libmodbus\n", watch, master,
                100 * watch / master);
    return 0;
}
