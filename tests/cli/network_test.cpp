// kestrune-cli through a device server: ser2net in front of the virtual
// board's pseudo-terminal, raw TCP and RFC 2217, and the faults of a network.
#include "boardprocess.h"
#include "clitest.h"
#include "ser2netserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What one run of kestrune-cli left behind: its exit status, or -1 when it did not end normally,
// and its standard output and error decoded as UTF-8.
struct NetRun
{
    int exit = -1;
    QString out;
    QString err;
};

// The file's header line, then the eight shared steps; step n drives only output n-1, so a stored
// step n has outMask 1 << (n-1), which is 0x80 for the eighth.
const char *const kProgram = "kestrune-program 1\n" KESTRUNE_TEST_STEPS;

// Each test gets its own temporary folder, passed to every run as --settings; its ports/ subfolder
// is where port files are written and where the echo test puts its board's device.
class NetworkCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
    }

    // The sample program as a file in the test's folder; empty if it cannot be written.
    QString writeProgram()
    {
        QFile f(dir.filePath(QStringLiteral("p.kprog")));
        if (!f.open(QIODevice::WriteOnly) || f.write(kProgram) < 0)
            return QString();
        return f.fileName();
    }

    // The board must start first, because the server is built on the board's device path; both are
    // kept in members so they live until the fixture ends.
    void startServed(const QStringList &boardArgs = {})
    {
        board = std::make_unique<BoardProcess>(dir.filePath(QStringLiteral("board")), boardArgs);
        ASSERT_TRUE(board->start()) << board->error().toStdString();
        server = std::make_unique<Ser2netServer>(board->devicePath(), dir.path());
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    // Starts the command line without waiting for it, with --settings and --port ahead of the
    // test's own arguments; tests that act while it runs, or that expect the refusal cli()
    // retries, pair this with finish().
    std::unique_ptr<QProcess> start(const QString &port, const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->start(cliPath(), QStringList{QStringLiteral("--settings"), dir.path(), QStringLiteral("--port"), port} + args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Waits up to 60 s with the event loop running, so sockets and servers in this process keep
    // working, then reads all that both channels hold.
    static NetRun finish(QProcess &p)
    {
        NetRun r;
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        // A crash or kill counts as -1, since exitCode() has no meaning then.
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // ser2net frees the line a moment after its last client left; until then
    // it turns a new client away. A run refused that way is made again.
    NetRun cli(const QString &port, const QStringList &args)
    {
        // At most ten tries, 100 ms apart; after the tenth the last result is returned even if it
        // was still a refusal.
        NetRun r;
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto p = start(port, args);
            r = finish(*p);
            // Only exit 3 with this message is taken for the busy line; any other result, other
            // failures included, ends the loop at once.
            if (!(r.exit == 3 && r.err.contains(QStringLiteral("closed the connection"))))
                break;
            QTest::qWait(100);
        }
        return r;
    }

    // Members are destroyed in reverse order: server, then board, then this folder, so the folder
    // outlives the processes that use it and is removed last.
    QTemporaryDir dir;
    std::unique_ptr<BoardProcess> board;
    std::unique_ptr<Ser2netServer> server;
};

} // namespace

// Both addresses of one server reach the same board, so each pass checks the board's own state as
// well as the printed output.
TEST_F(NetworkCli, EveryCommandReachesTheBoardThroughBothKindsOfServer)
{
    startServed();
    const QString program = writeProgram();
    ASSERT_FALSE(program.isEmpty());
    for (const QString &address : {server->rawAddress(), server->telnetAddress()}) {
        SCOPED_TRACE(address.toStdString());
        NetRun r = cli(address, {QStringLiteral("search")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        // 33 is the default board address named in the help text.
        EXPECT_EQ(r.out, QStringLiteral("address 33\n"));
        r = cli(address, {QStringLiteral("relays"), QStringLiteral("0x5a")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_EQ(board->state().written, 0x5a);
        r = cli(address, {QStringLiteral("status")});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        // status prints the relay byte in upper-case hex: 0x5a goes in, 0x5A comes out.
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("relays 0x5A"))) << r.out.toStdString();
        r = cli(address, {QStringLiteral("program"), QStringLiteral("download"), program});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        // The eighth step, sent last, drives Y07 alone: 1 << 7 is 0x80.
        EXPECT_EQ(board->state().steps[7].outMask, 0x80);
        // Turning the relays off on the board itself means the next pass's check of 0x5a proves a
        // new write, not this pass's leftover.
        ASSERT_EQ(board->command(QStringLiteral("relays 0")), QStringLiteral("ok"));
    }
}

TEST_F(NetworkCli, PortFileNamesTheServerAndPortsListsIt)
{
    startServed();
    QFile file(dir.filePath(QStringLiteral("ports/COM4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((server->rawAddress() + QLatin1Char('\n')).toUtf8());
    file.close();
    NetRun r = cli(QStringLiteral("COM4"), {QStringLiteral("search")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = cli(QStringLiteral("COM4"), {QStringLiteral("--json"), QStringLiteral("ports")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // ports lists COM1..COM15 as one JSON object per line, so index 3, the fourth line, is COM4.
    const QString line = r.out.split(QLatin1Char('\n')).at(3);
    const QJsonObject com4 = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_EQ(com4.value(QStringLiteral("device")).toString(), server->rawAddress()) << line.toStdString();
    EXPECT_TRUE(com4.value(QStringLiteral("network")).toBool());
}

TEST_F(NetworkCli, Rfc2217SetsTheBaudRateOfTheServersLine)
{
    // The board's line runs at 19200, so only a client that can change the server's baud rate gets
    // an answer; over RFC 2217, --baud 19200 does that.
    startServed({QStringLiteral("--line"), QStringLiteral("19200,N")});
    NetRun r = cli(server->telnetAddress(), {QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("search")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // A raw server keeps the line as it was configured (9600): no answer.
    r = cli(server->rawAddress(), {QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--timeout"),
                                   QStringLiteral("300"), QStringLiteral("--retries"), QStringLiteral("0"),
                                   QStringLiteral("search")});
    // Exit 1 means no answer; the short timeout and no retries keep this run brief.
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
}

TEST_F(NetworkCli, FaultsOfTheNetworkAreNamedWithExitStatus3)
{
    startServed();
    // Nothing listens: refused.
    const QString nobody = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2netServer::freePort());
    NetRun r = cli(nobody, {QStringLiteral("status")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("connection refused"))) << r.err.toStdString();
    // Another client holds the line: ser2net lets the second one in and closes it.
    QTcpSocket first;
    // The port number is the text after the last colon of the raw address; this socket stays
    // connected until the test ends.
    first.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->rawAddress().section(QLatin1Char(':'), -1).toInt()));
    ASSERT_TRUE(first.waitForConnected(5000));
    // cli() would take this refusal for a line still being freed and run it up to ten times, so
    // the run is made once here.
    auto p = start(server->rawAddress(), {QStringLiteral("status")});
    r = finish(*p);
    EXPECT_EQ(r.exit, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("closed the connection"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("another client"))) << r.err.toStdString();
}

// A server that accepts and then says nothing. Over raw TCP it cannot be told
// from a silent board: no answer (exit 1), with a hint naming the device
// server. A COM port control server must answer the line settings: one that
// does not is a network fault (exit 3).
TEST_F(NetworkCli, ServerThatSaysNothing)
{
    // scheme picks raw TCP or RFC 2217; said must appear in standard error in any letter case, and
    // hint exactly as written.
    struct Case
    {
        const char *scheme;
        int exit;
        const char *said;
        const char *hint;
    };
    const Case cases[] = {
        {"tcp", 1, "no answer", "device server"},
        {"rfc2217", 3, "does not answer the COM port negotiation", "RFC 2217 port"},
    };
    // Port 0 lets the system pick a free port; the server never writes, and finish() runs the
    // event loop, so connections are accepted.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        auto p = start(QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(c.scheme)).arg(silent.serverPort()),
                       {QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("--retries"),
                        QStringLiteral("0"), QStringLiteral("status")});
        const NetRun r = finish(*p);
        EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said), Qt::CaseInsensitive)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.hint))) << r.err.toStdString();
    }
}

TEST_F(NetworkCli, ServerKilledDuringADownloadEndsItAfterWholeFrames)
{
    startServed();
    const QString program = writeProgram();
    ASSERT_FALSE(program.isEmpty());
    auto p = start(server->rawAddress(), {QStringLiteral("program"), QStringLiteral("download"), program});
    // Waiting until step 2 is stored puts the kill partway through a download whose steps go out
    // 250 ms apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().steps[1].outMask != 0; }, 20000));
    server->kill();
    const NetRun r = finish(*p);
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("closed the connection"))) << r.err.toStdString();
    const BoardProcess::State s = board->state();
    int stored = 0;
    // Counts the leading steps that hold exactly their expected mask: with steps 1 to 3 stored as
    // 0x01, 0x02 and 0x04, stored becomes 3.
    while (stored < 8 && s.steps[stored].outMask == (1 << stored))
        ++stored;
    // At least the two seen before the kill, and fewer than eight; the steps after them must be
    // untouched, so no step was half written.
    EXPECT_GE(stored, 2);
    EXPECT_LT(stored, 8);
    for (int i = stored; i < 8; ++i)
        EXPECT_EQ(s.steps[i].outMask, 0) << i;
    EXPECT_EQ(s.frames, stored);
    // Back again: the same address works.
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    EXPECT_EQ(cli(server->rawAddress(), {QStringLiteral("search")}).exit, 0);
}

TEST_F(NetworkCli, EchoSuppressionAgainstAnEchoingAdapter)
{
    // No server here: the board's device is made at ports/COM1 in the settings folder and echoes
    // what it receives, so --port COM1 reaches it directly.
    board = std::make_unique<BoardProcess>(dir.filePath(QStringLiteral("ports/COM1")), QStringList{QStringLiteral("--echo")});
    ASSERT_TRUE(board->start()) << board->error().toStdString();
    const QString program = writeProgram();
    ASSERT_FALSE(program.isEmpty());
    const QStringList commands[] = {{QStringLiteral("search")},
                                    {QStringLiteral("relays"), QStringLiteral("0x5a")},
                                    {QStringLiteral("status")},
                                    {QStringLiteral("reset")},
                                    {QStringLiteral("program"), QStringLiteral("download"), program}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        // --echo is put before each command so that command takes the echo off what comes back.
        const NetRun r = cli(QStringLiteral("COM1"), QStringList{QStringLiteral("--echo")} + command);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    }
    EXPECT_EQ(board->state().steps[7].outMask, 0x80);
    EXPECT_EQ(board->state().written, 0x00); // the reset after the relays
}
