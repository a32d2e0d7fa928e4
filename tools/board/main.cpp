// kestrune-board: plays the relay board on a pseudo-terminal.
#include "boarddevice.h"
#include "boardwindow.h"
#include "headless.h"
#include "core/timing.h"
#include "core/util/bytes.h"
#include "core/util/interrupt.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Looks at the raw argv before any application object exists; only exact matches count, so
// "--help=x" does not.
bool hasArg(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return true;
    return false;
}

// The options, and what they make of the board.
struct BoardOptions
{
    // Handled by main itself, which appends the program help and the command list to Qt's own help
    // text.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption link{QStringLiteral("link"),
                            QStringLiteral("Link the device at PATH (e.g. <settings>/ports/COM1); removed on exit."),
                            QStringLiteral("PATH")};
    QCommandLineOption address{QStringLiteral("address"),
                               QStringLiteral("Board address 1..255 (default 33). Several, e.g. 3,7,20, put as "
                                              "many boards on the line; the first one is shown and commanded."),
                               QStringLiteral("N[,N...]"), QStringLiteral("33")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("No window; commands on standard input (listed below).")};
    QCommandLineOption silent{QStringLiteral("silent"), QStringLiteral("Send nothing.")};
    QCommandLineOption corrupt{QStringLiteral("corrupt-crc"), QStringLiteral("Send every answer with a wrong CRC.")};
    QCommandLineOption noise{QStringLiteral("noise"), QStringLiteral("Send stray bytes in front of every answer.")};
    QCommandLineOption delay{QStringLiteral("delay"), QStringLiteral("Send everything MS milliseconds late."),
                             QStringLiteral("MS"), QStringLiteral("0")};
    QCommandLineOption twin{QStringLiteral("twin"),
                            QStringLiteral("A second board at the first address: their answers collide.")};
    QCommandLineOption line{QStringLiteral("line"),
                            QStringLiteral("Answer only while the program set this baud rate and parity "
                                           "(N, O or E) on the line, e.g. 19200,N."),
                            QStringLiteral("BAUD,PARITY")};
    QCommandLineOption wire{QStringLiteral("wire"),
                            QStringLiteral("Hold every answer until the request and the answer would have crossed a "
                                           "real line at the baud rate the program set, with frame gaps.")};
    QCommandLineOption process{QStringLiteral("process"),
                               QStringLiteral("The board's reaction time before it answers, in milliseconds."),
                               QStringLiteral("MS"), QStringLiteral("0")};
    QCommandLineOption echo{QStringLiteral("echo"),
                            QStringLiteral("Write every request byte back before answering, like an "
                                           "adapter that echoes what it sends.")};

    void addTo(QCommandLineParser &p) const
    {
        p.setApplicationDescription(QStringLiteral(
            "Plays the Kestrune relay board (MODBUS RTU, 8 inputs, 8 relays, 8 program steps)\n"
            "on a pseudo-terminal. Prints the device path on the first line of its output."));
        p.addOptions({help, link, address, headless, silent, corrupt, noise, delay, twin, line, wire, process, echo});
        p.addVersionOption();
    }

    // Sets the device up as the options say; false with the message printed.
    bool apply(const QCommandLineParser &p, board::BoardDevice &device) const
    {
        // One ok flag is reused for every number parsed below.
        bool ok = false;
        QList<int> addresses;
        // Each comma-separated address must be 1..255 and appear once, e.g. "3,7,20" is accepted
        // and "3,3" or "0" fail.
        for (const QString &a : p.value(address).split(QLatin1Char(','))) {
            const int addr = a.trimmed().toInt(&ok);
            if (!ok || addr < 1 || addr > 255 || addresses.contains(addr))
                return fail("--address takes 1..255, or several different ones separated by commas");
            addresses << addr;
        }
        board::Misbehaviour m;
        m.delayMs = p.value(delay).toInt(&ok);
        // The delay range is checked before any setting reaches the device.
        if (!ok || m.delayMs < 0 || m.delayMs > timing::kLongestBoardDelay)
            return fail("--delay takes 0..60000");
        m.silent = p.isSet(silent);
        m.corrupt = p.isSet(corrupt);
        m.noise = p.isSet(noise);
        // The first address goes to the device's own model; the others become extra boards on the
        // same line, e.g. 7 and 20 for "3,7,20".
        device.model().setAddress(uint8_t(addresses.at(0)));
        for (int a : addresses.mid(1))
            device.addBoard(uint8_t(a));
        device.setMisbehaviour(m);
        device.setTwin(p.isSet(twin));
        device.setWire(p.isSet(wire));
        // The process time is checked after the earlier settings are applied; on failure main
        // exits anyway.
        const int processMs = p.value(process).toInt(&ok);
        if (!ok || processMs < 0 || processMs > timing::kLongestBoardProcess)
            return fail("--process takes 0..60000");
        device.setProcessMs(processMs);
        device.setEcho(p.isSet(echo));
        // Without --line the device keeps its default line settings.
        if (!p.isSet(line))
            return true;
        // A missing parity counts as N and lower case is accepted, e.g. "19200" gives 19200,N and
        // "9600,e" gives 9600,E; "9600,X" or "0,N" fail.
        const QStringList parts = p.value(line).split(QLatin1Char(','));
        const int baud = parts.value(0).toInt(&ok);
        const QString parity = parts.value(1, QStringLiteral("N")).trimmed().toUpper();
        if (!ok || baud <= 0 || parity.size() != 1 || !QStringLiteral("NOE").contains(parity))
            return fail("--line takes BAUD,PARITY, e.g. 19200,N");
        device.setOwnLine(baud, parity.at(0).toLatin1());
        return true;
    }

    static bool fail(const char *message)
    {
        // Messages go to standard error, leaving standard output for the device path and command
        // answers.
        std::fprintf(stderr, "kestrune-board: %s\n", message);
        return false;
    }
};

// Every frame the boards see, on standard error.
void logFrames(board::BoardDevice &device)
{
    // Decided once, for the boards present now; the "[address]" prefix appears only when there is
    // more than one board.
    const bool several = device.boards().size() > 1;
    for (board::BoardModel *b : device.boards()) {
        // No context object: each connection lasts as long as its board.
        QObject::connect(b, &board::BoardModel::frameSeen, [b, several](const QByteArray &f, const QString &what) {
            const QString who = several ? QStringLiteral("[%1] ").arg(b->address()) : QString();
            std::fprintf(stderr, "<- %s%s  %s\n", qPrintable(who), qPrintable(bytes::hex(f)), qPrintable(what));
        });
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Decided from raw argv because the application object must be chosen before options are
    // parsed; headless, help and version runs get a QCoreApplication, which needs no display.
    const bool headless = hasArg(argc, argv, "--headless") || hasArg(argc, argv, "--help")
        || hasArg(argc, argv, "-h") || hasArg(argc, argv, "--version");
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv) : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("kestrune-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));

    const BoardOptions options;
    QCommandLineParser p;
    options.addTo(p);
    // process() prints the version and exits for --version, and stops on unknown options.
    p.process(*app);
    if (p.isSet(options.help)) {
        board::printOut(p.helpText() + QLatin1Char('\n') + board::programHelp() + QLatin1Char('\n')
                        + board::commandHelp());
        return 0;
    }
    board::BoardDevice device;
    // Exit code 2 means bad options; 1 means no pseudo-terminal or no link.
    if (!options.apply(p, device))
        return 2;
    if (!device.transport().open()) {
        std::fprintf(stderr, "kestrune-board: no pseudo-terminal: %s\n", qPrintable(device.transport().errorString()));
        return 1;
    }
    if (p.isSet(options.link) && !device.transport().linkAt(p.value(options.link))) {
        std::fprintf(stderr, "kestrune-board: %s\n", qPrintable(device.transport().errorString()));
        return 1;
    }
    // The device path is always the first line on standard output, before any command answer.
    board::printOut(device.transport().slavePath());
    // A termination signal ends the event loop, so the link is removed on the
    // way out as on "quit".
    const InterruptWatcher interrupt;
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, [] { QCoreApplication::quit(); });
    // A write to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<board::StdinCommands> commands;
    std::unique_ptr<board::BoardWindow> window;
    if (headless) {
        commands = std::make_unique<board::StdinCommands>(device);
        logFrames(device);
    } else {
        window = std::make_unique<board::BoardWindow>(device);
        window->show();
    }
    // Both the window and StdinCommands end the loop through QCoreApplication::quit, as does the
    // interrupt watcher.
    const int rc = app->exec();
    // The window goes before the transport is closed, so nothing on the panel refers to a closed
    // line.
    window.reset();
    device.transport().close();
    return rc;
}
