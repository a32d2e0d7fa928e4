// Pictures of the window through a device server, to look at by eye (not a
// test): ser2net in front of the virtual board, ports/COM1 naming its raw and
// then its RFC 2217 address. For each: the main window after a search, the
// status window after a read, the main window after a program download; and
// the window on an RFC 2217 address that never answers. Prints the port box's
// and the status box's tooltips and the bus-check line beside each picture.
//
//   QT_QPA_PLATFORM=offscreen kestrune-netshots OUTDIR
#include "boardprocess.h"
#include "realport.h"
#include "scripteddialogs.h"
#include "ser2netserver.h"

#include "core/board/devicestate.h"
#include "core/util/wholefile.h"
#include "ui/app/relay.h"
#include "ui/diag/diagnosticspanel.h"
#include "ui/monitor/busmonitor.h"
#include "ui/logic/stepgrid.h"
#include "ui/status/devicestatus.h"
#include "ui/status/statuswindowhost.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {
template <class T>
T *find(const QWidget *root, const char *name)
{
    return root->findChild<T *>(QLatin1String(name));
}

void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

// Says when a step did not come to its end in time (the picture still shows why).
void waited(const char *what, bool done)
{
    if (!done)
        std::printf("!! %s did not finish in time\n", what);
}

// Saves the window's picture and says what the boxes hold beside it.
void shoot(QWidget *window, const relay *w, const QString &path)
{
    QTest::qWait(200); // paints done
    window->grab().save(path);
    say(QStringLiteral("== %1").arg(path));
    const auto *status = find<QLineEdit>(w, "TxtStatus");
    const auto *line = find<QLineEdit>(w, "TxtBusCheck");
    say(QStringLiteral("port box tooltip: ") + find<QComboBox>(w, "CboCom")->toolTip());
    say(QStringLiteral("TxtStatus: %1\n  tooltip: %2").arg(status->text(), status->toolTip()));
    say(QStringLiteral("bus-check line: %1\n  tooltip: %2").arg(line->text(), line->toolTip()));
}

std::unique_ptr<relay> windowOn(const QString &folder, const QString &address, ScriptedDialogs *dialogs)
{
    QDir(folder).mkpath(QStringLiteral("ports"));
    writeFileAtomically(QDir(folder).filePath(QStringLiteral("ports/COM1")), address.toUtf8() + '\n');
    auto w = startToolOnCom1(folder, dialogs);
    if (w)
        w->show();
    return w;
}

bool throughServer(const QString &out, const char *kind, QString (Ser2netServer::*addressOf)() const)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    BoardProcess board(dir.filePath(QStringLiteral("board")));
    if (!board.start())
        return false;
    Ser2netServer server(board.devicePath(), dir.path());
    if (!server.start())
        return false;
    auto w = windowOn(dir.path(), (server.*addressOf)(), &dialogs);
    if (!w || !w->MSComm->portOpen())
        return false;
    const QString base = QDir(out).filePath(QStringLiteral("net-%1-").arg(QLatin1String(kind)));
    w->diagnostics()->CmdBusMonitor_Click(); // records from here on
    auto *address = find<QComboBox>(w.get(), "Combo1");
    address->setEditText(QStringLiteral("1"));
    find<QPushButton>(w.get(), "sdevice")->click();
    waited("search", QTest::qWaitFor([&] { return address->currentText() == QLatin1String("33"); }, 5000));
    shoot(w.get(), w.get(), base + QStringLiteral("search.png"));

    board.command(QStringLiteral("relays 0x05"));
    board.command(QStringLiteral("inputs 0x11"));
    find<QPushButton>(w.get(), "Command1")->click();
    waited("status read", QTest::qWaitFor([&] {
        const DeviceState *s = w->statusWindows()->currentDeviceState();
        return s && s->lamp(DeviceState::kInputLampBase + 4);
    }, 5000));
    if (QWidget *status = w->statusWindows()->statusWindow()) {
        shoot(status, w.get(), base + QStringLiteral("status.png"));
        status->close();
    }

    // A program of eight steps: step n takes input n and switches relay n on.
    std::array<LogicStep, 8> steps{};
    for (int n = 0; n < 8; ++n)
        steps[n] = LogicStep{uint8_t(n + 1), uint8_t(1 << n), 0, uint8_t(1 << n)};
    w->stepGrid()->SetLogicSteps(steps);
    const qint64 before = board.state().frames;
    find<QPushButton>(w.get(), "writefirst")->click();
    waited("download", QTest::qWaitFor([&] { return board.state().frames >= before + 8; }, 5000));
    shoot(w.get(), w.get(), base + QStringLiteral("download.png"));
    const BoardProcess::State s = board.state();
    QStringList stored;
    for (const LogicStep &step : s.steps)
        stored << QStringLiteral("%1/%2").arg(step.andMask, 2, 16, QLatin1Char('0')).arg(step.outMask, 2, 16,
                                                                                         QLatin1Char('0'));
    say(QStringLiteral("board's steps (and/out): ") + stored.join(QLatin1Char(' ')));
    QWidget *monitor = w->diagnostics()->monitor();
    say(QStringLiteral("bus monitor's title: ") + monitor->windowTitle());
    shoot(monitor, w.get(), base + QStringLiteral("monitor.png"));
    say(QStringLiteral("messages: ") + dialogs.texts().join(QLatin1Char('|')));
    return true;
}

// An RFC 2217 address where something accepts and never answers.
void silentServer(const QString &out)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    auto w = windowOn(dir.path(), QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort()), &dialogs);
    if (!w)
        return;
    shoot(w.get(), w.get(), QDir(out).filePath(QStringLiteral("net-silent-rfc2217.png")));
    say(QStringLiteral("messages: ") + dialogs.texts().join(QLatin1Char('|')));
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    bool ok = throughServer(out, "tcp", &Ser2netServer::rawAddress);
    ok = throughServer(out, "rfc2217", &Ser2netServer::telnetAddress) && ok;
    silentServer(out);
    return ok ? 0 : 1;
}
