// A timeline session: the window polls the virtual board while inputs are
// flipped, and the timeline window is photographed at the end.
//
// The virtual board (kestrune-board --headless --wire, so that every answer
// takes its time on a line at the baud rate) carries a small program: Y00
// follows X00, Y01 is X01 and X02 together, Y02 and Y03 follow X03 or X04.
// The main window opens COM1 of a settings folder of its own (the board's
// link) at 9600 baud, the status window polls at its smallest period (or
// --period), and the timeline "时序图" is open and following. Inputs X00..X05
// are toggled at irregular times, a few times a second, through the board's
// commands; every twenty seconds or so the board falls silent for a second and a half,
// which the timeline shows as unknown (grey).
//
// Every minute it prints the program's CPU time (as a share of a core since
// the start), its resident memory, the timeline's frames drawn and the
// average time of its last replots. At the end it saves, into --out:
// timeline.png (the window as it follows) and timeline-all.png (zoomed out
// to the whole session; --stem names them). Under Xvfb (QT_QPA_PLATFORM=xcb) the pictures are
// taken from the X server's screen.
//
// A tool for looking at the timeline by eye; never run as a test.
#include "scripteddialogs.h"

#include "core/util/wholefile.h"
#include "core/serial/portsettings.h"
#include "core/watch/changestore.h"
#include "core/watch/pollscheduler.h"
#include "ui/app/relay.h"
#include "ui/logic/namesgroup.h"
#include "ui/status/devicestatus.h"
#include "ui/status/livepolling.h"
#include "ui/status/statuswindowhost.h"
#include "ui/timeline/timelinewindow.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

struct Options
{
    double seconds = 600;
    int baud = 9600;
    int period = 0; // 0: the smallest the line allows
    QString out = QStringLiteral(".");
    QString stem = QStringLiteral("timeline");
    quint32 seed = 25;
    bool marks = false;
    bool timeline = true;
};

// The board's program: step N AND OR OUT.
const char *const kProgram[] = {"step 1 0 1 1", "step 2 6 0 2", "step 3 0 24 12"};

// Captions as a names file gives them: X00..X07, then Y00..Y07.
const QStringList kNames{QStringLiteral("启动"),   QStringLiteral("门开关"), QStringLiteral("门锁"),
                         QStringLiteral("水位高"), QStringLiteral("水位低"), QStringLiteral("急停"),
                         QString(),                QString(),                QStringLiteral("电机"),
                         QStringLiteral("门锁定"), QStringLiteral("水泵"),   QStringLiteral("报警灯"),
                         QString(),                QString(),                QString(),
                         QString()};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool parse(QStringList args, Options *o)
{
    o->marks = args.removeAll(QStringLiteral("--marks")) > 0;
    o->timeline = args.removeAll(QStringLiteral("--no-timeline")) == 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i), &value = args.at(i + 1);
        if (key == QLatin1String("--seconds"))
            o->seconds = value.toDouble();
        else if (key == QLatin1String("--baud"))
            o->baud = value.toInt();
        else if (key == QLatin1String("--period"))
            o->period = value.toInt();
        else if (key == QLatin1String("--out"))
            o->out = value;
        else if (key == QLatin1String("--stem"))
            o->stem = value;
        else if (key == QLatin1String("--seed"))
            o->seed = value.toUInt();
        else
            return false;
    }
    return args.size() % 2 == 1 && o->seconds > 0 && o->baud > 0;
}

// The picture of a window: from the screen when there is a real one, else
// the window drawn into a picture.
bool photograph(QWidget *w, const QString &path)
{
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && w->windowHandle())
        shot = w->windowHandle()->screen()->grabWindow(w->winId());
    if (shot.isNull())
        shot = w->grab();
    return shot.save(path, "PNG");
}

// The virtual board on a link, told what to do without waiting for its
// answers: a wait would hold up the window's own polling.
class Board
{
public:
    bool start(const QString &link)
    {
        // Its log of frames is not read: it would fill the pipe.
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(QStringLiteral(KESTRUNE_BOARD_PATH),
                     {QStringLiteral("--headless"), QStringLiteral("--link"), link, QStringLiteral("--wire")});
        if (!m_proc.waitForReadyRead(10000) || !m_proc.canReadLine())
            return false;
        m_proc.readLine(); // the line's device
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { m_proc.readAll(); });
        return true;
    }
    void send(const QString &line) { m_proc.write((line + QLatin1Char('\n')).toLocal8Bit()); }
    ~Board()
    {
        send(QStringLiteral("quit"));
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }

private:
    QProcess m_proc;
};

// Flips the inputs at irregular times; now and then the board goes silent.
class Flipper : public QObject
{
public:
    Flipper(Board &board, quint32 seed) : m_board(board), m_random(seed)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(500);
        m_clock.start();
    }
    int flips = 0;
    int silences = 0;

private:
    void step()
    {
        const int roll = int(m_random.bounded(1000));
        if (m_silentEndsMs && m_clock.elapsed() >= m_silentEndsMs) {
            m_board.send(QStringLiteral("silent off"));
            m_silentEndsMs = 0;
        } else if (!m_silentEndsMs && roll < 15) {
            m_board.send(QStringLiteral("silent on"));
            m_silentEndsMs = m_clock.elapsed() + 1500;
            ++silences;
        } else {
            // X00 and X01 often, X05 seldom.
            static const int weights[] = {30, 22, 14, 12, 12, 10};
            int k = 0;
            for (int pick = roll % 100; pick >= weights[k]; ++k)
                pick -= weights[k];
            m_inputs ^= uint8_t(1u << k);
            m_board.send(QStringLiteral("inputs %1").arg(m_inputs));
            ++flips;
        }
        m_timer.start(80 + int(m_random.bounded(520)));
    }

    Board &m_board;
    QRandomGenerator m_random;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_silentEndsMs = 0;
    uint8_t m_inputs = 0;
};

} // namespace

namespace {

// The main window on the board's link, polling, with the timeline open.
struct Session
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<relay> window;
    devicestatus *status = nullptr;
    TimelineWindow *timeline = nullptr;

    bool open(const Options &o)
    {
        const QByteArray sysini = "COM1\r\n" + QByteArray::number(o.baud) + "\r\nNONE\r\n8\r\n1\r\n";
        if (!writeFileAtomically(settingsFilePath(dir.path()), sysini))
            return false;
        relay::Options ro;
        ro.settingsFolder = dir.path();
        ro.dialogs = &dialogs;
        ro.quitApplication = [] {};
        window = std::make_unique<relay>(ro);
        window->Form_Load();
        window->show();
        window->findChild<QComboBox *>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("33"));
        if (auto *names = window->findChild<NamesGroup *>())
            names->ShowNameLines(kNames);
        status = window->statusWindows()->ShowDeviceStatus();
        if (!status)
            return false;
        auto *period = status->findChild<QSpinBox *>(QStringLiteral("TxtPeriod"));
        period->setValue(o.period > 0 ? o.period : period->minimum());
        std::printf("polling every %d ms at %d baud\n", period->value(), o.baud);
        status->findChild<QCheckBox *>(QStringLiteral("ChkAutoRefresh"))->click();
        if (!o.timeline)
            return true;
        status->findChild<QPushButton *>(QStringLiteral("CmdTimeline"))->click();
        timeline = status->livePolling()->timeline();
        return timeline != nullptr;
    }

    QString link() const { return dir.filePath(QStringLiteral("ports/COM1")); }
};

// Runs the session for its time, printing CPU and memory every minute.
void run(const Options &o, Session &s, const Flipper &flipper)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    qint64 rssMax = rssKb();
    const qint64 rss0 = rssMax;
    QTimer minute;
    auto report = [&] {
        const double secs = double(clock.elapsed()) / 1000.0;
        rssMax = std::max(rssMax, rssKb());
        std::printf("%6.0f s  CPU %5.2f%% of a core  RSS %lld kB  %d flips  %zu changes  %lld cycles  %d frames"
                    "  %.2f ms a replot\n",
                    secs, 100 * (cpuSeconds() - cpu0) / std::max(secs, 1e-3), (long long)rssKb(), flipper.flips,
                    s.status->livePolling()->store()->size(), (long long)s.status->livePolling()->scheduler()->cycles(),
                    s.timeline ? s.timeline->framesDrawn() : 0, s.timeline ? s.timeline->plot()->replotTime(true) : 0.0);
        std::fflush(stdout);
    };
    QObject::connect(&minute, &QTimer::timeout, report);
    minute.start(60'000);
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(qint64(o.seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
    report();
    std::printf("RSS at start %lld kB, highest %lld kB; %d silences of the board\n", (long long)rss0,
                (long long)rssMax, flipper.silences);
}

// Marker A and B on Y00's longest time on in the middle half of the view,
// the cursor half way between them: as a click, a right click and the mouse
// would put them.
void markLongestOnSpan(TimelineWindow *tl, const ChangeStore &store)
{
    const qint64 quarter = (tl->viewTo() - tl->viewFrom()) / 4;
    const qint64 from = tl->viewFrom() + quarter, to = tl->viewTo() - quarter;
    const auto &y00 = store.changes(0);
    qint64 on = 0, off = 0;
    for (std::size_t i = 0; i + 1 < y00.size(); ++i) {
        const auto &a = y00[i], &b = y00[i + 1];
        if (a.state == ChangeStore::On && a.ms >= from && b.ms <= to && b.ms - a.ms > off - on) {
            on = a.ms;
            off = b.ms;
        }
    }
    if (off > on) {
        tl->setMarker(0, on);
        tl->setMarker(1, off);
        tl->setCursorAt((on + off) / 2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), &o)) {
        std::printf("usage: kestrune-timeline-session [--seconds S] [--baud N] [--period MS] [--out DIR]\n"
                    "                                 [--stem NAME] [--seed N] [--marks] [--no-timeline]\n"
                    "Polls the virtual board (--wire) from the window for S seconds (default 600) while inputs\n"
                    "are flipped, with the timeline open; saves DIR/NAME.png (default timeline.png) and\n"
                    "DIR/NAME-all.png (the whole session). --marks puts the markers on Y00's longest time on\n"
                    "and the cursor between them first; --no-timeline never opens it (to compare CPU).\n");
        return 2;
    }
    Session s;
    Board board;
    if (!board.start(s.link())) {
        std::fprintf(stderr, "the board did not start\n");
        return 1;
    }
    for (const char *line : kProgram)
        board.send(QLatin1String(line));
    if (!s.open(o)) {
        std::fprintf(stderr, "the window did not open the line\n");
        return 1;
    }
    Flipper flipper(board, o.seed);

    run(o, s, flipper);
    if (!s.timeline)
        return 0;
    QDir().mkpath(o.out);
    const auto &store = *s.status->livePolling()->store();
    if (o.marks) {
        markLongestOnSpan(s.timeline, store);
        s.timeline->drawFrame();
    }
    bool ok = photograph(s.timeline, QDir(o.out).filePath(o.stem + QStringLiteral(".png")));
    s.timeline->findChild<QCheckBox *>(QStringLiteral("ChkFollow"))->setChecked(false);
    s.timeline->setView(store.firstMs(), s.timeline->wallClock());
    s.timeline->drawFrame();
    ok = photograph(s.timeline, QDir(o.out).filePath(o.stem + QStringLiteral("-all.png"))) && ok;
    s.status->findChild<QCheckBox *>(QStringLiteral("ChkAutoRefresh"))->click();
    return ok ? 0 : 1;
}
