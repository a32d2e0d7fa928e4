// kestrune-cli as scripts use it: the executable against the virtual board
// (every effect checked with the board's own state), against the libmodbus
// slave, and against a board that misbehaves.
#include "boardprocess.h"
#include "modbusslave.h"

#include "cli.h"
#include "clitest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The outcome of one CLI run: its exit code, standard output and error text, and wall time in
// milliseconds.
struct CliRun
{
    // Stays -1 unless the process ended normally, so a crash never passes as a real exit code.
    int exit = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

// A sample program: every step drives one output, so a stored step is seen.
const char *const kProgram = "kestrune-program 1\n"
                             "# test program\n" KESTRUNE_TEST_STEPS
                             "name X00 = 启动\n";
// The board's steps after the sample program is downloaded, in the form steps() produces. Each OUT
// mask has one bit, so step k drives Y(k-1) and any stored step differs from the empty 000000.
const char *const kStored[8] = {"030001", "000c02", "100004", "002008", "408010", "010020", "020040", "800080"};

// Renders each step as its AND, OR and OUT masks in two hex digits each, joined by commas, so a
// whole program compares as one string. For example, AND 0x03, OR 0x00, OUT 0x01 gives 030001.
QString steps(const BoardProcess::State &s)
{
    QStringList out;
    for (const LogicStep &st : s.steps)
        out << QString::asprintf("%02x%02x%02x", st.andMask, st.orMask, st.outMask);
    return out.join(QLatin1Char(','));
}

// Each test gets its own temporary directory. The CLI uses it for settings, and the board's device
// is linked inside it as ports/COM1.
class Cli : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Starts a virtual board with the given options, replacing any earlier one. Its device is
    // linked where COM1 is looked up.
    void startBoard(const QStringList &args = {})
    {
        board = std::make_unique<BoardProcess>(dir.filePath(QStringLiteral("ports/COM1")), args);
        ASSERT_TRUE(board->start()) << board->error().toStdString();
    }

    // Put in front of every run's arguments, so the CLI takes its settings from the test directory
    // and talks on COM1.
    QStringList base() const { return {QStringLiteral("--settings"), dir.path(), QStringLiteral("--port"), QStringLiteral("COM1")}; }

    // Starts the CLI; events keep running while the test waits for it.
    std::unique_ptr<QProcess> start(const QStringList &args)
    {
        // Returned unfinished: the caller can talk to the board while the CLI runs, then call
        // finish().
        auto p = std::make_unique<QProcess>();
        p->start(cliPath(), base() + args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Collects a run started by start(). The time is measured from startedMs, which the caller
    // takes before starting, so it includes process start-up.
    CliRun finish(QProcess &p, qint64 startedMs)
    {
        CliRun r;
        // qWaitFor keeps processing events while it waits, up to 60 s, so the board process keeps
        // being served during the run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        r.ms = clock.elapsed() - startedMs;
        // A process killed or crashed reports exit -1 rather than an unrelated code.
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Starts a run and waits for its end; for commands that finish on their own.
    CliRun cli(const QStringList &args)
    {
        const qint64 t0 = clock.elapsed();
        auto p = start(args);
        return finish(*p, t0);
    }

    // Writes bytes into the test directory and returns the path; a failed open is recorded as a
    // test failure, but the path is still returned.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<BoardProcess> board;
    // Started when the fixture is built, so every time in a test is read from one clock.
    QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Parses one line of JSON output. Text that is not a JSON object gives an empty object, whose
// values read as null, 0 or false.
QJsonObject json(const QString &line)
{
    return QJsonDocument::fromJson(line.trimmed().toUtf8()).object();
}

} // namespace

// Every command's effect is checked in the board's own state, not only in what the CLI prints.
TEST_F(Cli, EveryCommandReachesTheBoard)
{
    startBoard();
    CliRun r = cli({QStringLiteral("search")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("address 33\n"));

    r = cli({QStringLiteral("relays"), QStringLiteral("on")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(board->state().written, 0xFF);
    // Starting from 0xFF, turning Y03 and Y00 off clears bits 3 and 0: 0xFF & ~0x09 = 0xF6.
    r = cli({QStringLiteral("relays"), QStringLiteral("Y03=off"), QStringLiteral("Y00=off")});
    EXPECT_EQ(r.out, QStringLiteral("relays 0xF6\n"));
    EXPECT_EQ(board->state().written, 0xF6);
    // A byte and a named relay together: 0x0F with bit 7 added gives 0x8F.
    r = cli({QStringLiteral("relays"), QStringLiteral("0x0f"), QStringLiteral("Y07=on")});
    EXPECT_EQ(board->state().written, 0x8F);

    ASSERT_EQ(board->command(QStringLiteral("inputs 0x81")), QStringLiteral("ok"));
    r = cli({QStringLiteral("--json"), QStringLiteral("status")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject s = json(r.out);
    EXPECT_EQ(s.value(QStringLiteral("relays")).toInt(), 0x8F);
    EXPECT_EQ(s.value(QStringLiteral("inputs")).toInt(), 0x81);
    EXPECT_EQ(s.value(QStringLiteral("address")).toInt(), 33);
    EXPECT_TRUE(s.value(QStringLiteral("ok")).toBool());
    r = cli({QStringLiteral("status")});
    // Set bits are listed by name: 0x8F is Y00..Y03 and Y07, and 0x81 is X00 and X07.
    EXPECT_EQ(r.out, QStringLiteral("relays 0x8F  Y00 Y01 Y02 Y03 Y07\ninputs 0x81  X00 X07\n"));

    EXPECT_EQ(cli({QStringLiteral("report"), QStringLiteral("on")}).exit, 0);
    EXPECT_TRUE(board->state().report);
    EXPECT_EQ(cli({QStringLiteral("reset")}).exit, 0);
    EXPECT_EQ(board->state().written, 0x00);

    // The program file is written as UTF-8 bytes, and the Chinese signal name must come back
    // unchanged in show.
    const QString program = writeFile(QStringLiteral("p.kprog"), kProgram);
    EXPECT_EQ(cli({QStringLiteral("program"), QStringLiteral("check"), program}).exit, 0);
    r = cli({QStringLiteral("program"), QStringLiteral("show"), program});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("kestrune-program 1\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("step 2  and -  or X02 X03  out Y01\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("name X00 = 启动\n")));
    r = cli({QStringLiteral("program"), QStringLiteral("download"), program});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // Eight steps, at least 250 ms apart.
    EXPECT_GE(r.ms, 7 * 250);
    QStringList expected;
    for (const char *st : kStored)
        expected << QLatin1String(st);
    // Compares all eight stored steps at once with what the sample program should store.
    EXPECT_EQ(steps(board->state()), expected.join(QLatin1Char(',')));

    // The board takes address 7 at once, so the last run must name --address 7 to reach it.
    r = cli({QStringLiteral("address"), QStringLiteral("7")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("address 7\n"));
    EXPECT_EQ(board->state().address, 7);
    EXPECT_EQ(cli({QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("status")}).exit, 0);
}

// Exit code 2 covers a program that fails its check, an unknown command, a bad option value, a
// relay beyond Y07 and address 0. No board is started for any of them.
TEST_F(Cli, RefusesBadInputWithUsageStatus)
{
    const QString bad = writeFile(QStringLiteral("bad.kprog"), "kestrune-program 1\nstep 1 and - or - out Y00\nstep 2 and - or - out Y00\n");
    CliRun r = cli({QStringLiteral("program"), QStringLiteral("download"), bad});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("line 3: Y00 is already an output of step 1"))) << r.err.toStdString();
    r = cli({QStringLiteral("--json"), QStringLiteral("program"), QStringLiteral("check"), bad});
    // With --json, the failing line number is also given on standard output.
    EXPECT_EQ(json(r.out).value(QStringLiteral("line")).toInt(), 3);

    EXPECT_EQ(cli({QStringLiteral("frobnicate")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("--parity"), QStringLiteral("sideways"), QStringLiteral("status")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("relays"), QStringLiteral("Y09=on")}).exit, 2);
    EXPECT_EQ(cli({QStringLiteral("address"), QStringLiteral("0")}).exit, 2);

    // No device behind the port.
    r = cli({QStringLiteral("--port"), dir.filePath(QStringLiteral("no-such-device")), QStringLiteral("status")});
    // A port with no device behind it ends with exit 3, the same code as a port lost during a run.
    EXPECT_EQ(r.exit, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no such device"))) << r.err.toStdString();
}

// explainOpenFailure sorts an open error into a kind, a message and a hint, using the port name,
// the device path, Qt's error text and the settings directory.
TEST(CliOpenFailure, NamesTheCauseAndWhatToTry)
{
    QTemporaryDir dir;
    const QString dev = dir.filePath(QStringLiteral("ttyX"));
    // Creates the file so that the device path exists.
    QFile(dev).open(QIODevice::WriteOnly);
    const cli::OpenFailure denied = cli::explainOpenFailure(QStringLiteral("COM1"), dev, QStringLiteral("Permission denied"), dir.path());
    EXPECT_EQ(denied.kind, QStringLiteral("permission"));
    EXPECT_TRUE(denied.message.contains(QStringLiteral("Permission denied")));
    EXPECT_TRUE(denied.hint.contains(QStringLiteral("dialout")));
    // Qt calls a port locked by another program a permission error.
    const cli::OpenFailure locked = cli::explainOpenFailure(
        QStringLiteral("COM1"), dev, QStringLiteral("Permission error while locking the device"), dir.path());
    EXPECT_EQ(locked.kind, QStringLiteral("busy"));
    // A dangling ports/COMn link is named.
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    // ports/COM2 points at a path that does not exist. With no device path and no error text, the
    // failure must be found from the link alone.
    QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("ports/COM2")));
    const cli::OpenFailure dangling = cli::explainOpenFailure(QStringLiteral("COM2"), QString(), QString(), dir.path());
    EXPECT_EQ(dangling.kind, QStringLiteral("no-device"));
    EXPECT_TRUE(dangling.message.contains(QStringLiteral("ports/COM2"))) << dangling.message.toStdString();
}

// With --retries 1 there are two tries of 150 ms each, so the run lasts at least 300 ms and ends
// with exit 1.
TEST_F(Cli, SilentBoardIsNoAnswerAfterEveryTry)
{
    startBoard({QStringLiteral("--silent")});
    const CliRun r = cli({QStringLiteral("--timeout"), QStringLiteral("150"), QStringLiteral("--retries"), QStringLiteral("1"),
                       QStringLiteral("status")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_GE(r.ms, 2 * 150);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no answer from address 33 (read relays), 2 tries"))) << r.err.toStdString();
    EXPECT_EQ(board->state().frames, 2); // both tries reached the board
}

// An answer with a bad CRC ends with exit 4, and the JSON error names crc.
TEST_F(Cli, CorruptAnswersAreWrongAnswers)
{
    startBoard({QStringLiteral("--corrupt-crc")});
    const CliRun r = cli({QStringLiteral("--json"), QStringLiteral("status")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(json(r.out).value(QStringLiteral("error")).toString(), QStringLiteral("crc"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("CRC"))) << r.err.toStdString();
}

TEST_F(Cli, NoiseInFrontOfAnswersIsSkipped)
{
    startBoard({QStringLiteral("--noise")});
    // The relay byte is set on the board directly, so the status output shows whether the answer
    // was read correctly past the stray bytes.
    ASSERT_EQ(board->command(QStringLiteral("relays 0x5a")), QStringLiteral("ok"));
    CliRun r = cli({QStringLiteral("status")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("relays 0x5A"))) << r.out.toStdString();
    // Search must also skip the stray bytes to find the address.
    r = cli({QStringLiteral("search")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
}

// The board answers 400 ms late. A 100 ms timeout with no retries fails with exit 1. With 2000 ms
// the answer arrives in time and the write takes effect.
TEST_F(Cli, LateAnswersNeedALongerTimeout)
{
    startBoard({QStringLiteral("--delay"), QStringLiteral("400")});
    CliRun r = cli({QStringLiteral("--timeout"), QStringLiteral("100"), QStringLiteral("--retries"), QStringLiteral("0"),
                 QStringLiteral("status")});
    EXPECT_EQ(r.exit, 1);
    r = cli({QStringLiteral("--timeout"), QStringLiteral("2000"), QStringLiteral("--retries"), QStringLiteral("0"),
             QStringLiteral("relays"), QStringLiteral("0x42")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(board->state().written, 0x42);
}

TEST_F(Cli, BoardVanishingDuringADownloadEndsItAfterWholeFrames)
{
    startBoard();
    const QString program = writeFile(QStringLiteral("p.kprog"), kProgram);
    // Taken before the start, so the run's time includes the download up to the board vanishing.
    const qint64 t0 = clock.elapsed();
    auto p = start({QStringLiteral("program"), QStringLiteral("download"), program});
    // Once the second step is stored the board goes away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().steps[1].outMask != 0; }, 20000));
    ASSERT_EQ(board->command(QStringLiteral("vanish")), QStringLiteral("ok"));
    const CliRun r = finish(*p, t0);
    // A port that goes away mid-run ends with exit 3, as a port that cannot be opened does.
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("port"))) << r.err.toStdString();

    // What the board took is a run of whole step frames from step 1 on.
    const BoardProcess::State s = board->state();
    // Counts the leading steps that match the program. Every later step must still be empty, and
    // the board's count of requests carried out must equal that number, so no partial or extra
    // frame took effect.
    int stored = 0;
    while (stored < 8 && steps(s).split(QLatin1Char(',')).at(stored) == QLatin1String(kStored[stored]))
        ++stored;
    EXPECT_GE(stored, 2);
    for (int i = stored; i < 8; ++i)
        EXPECT_EQ(steps(s).split(QLatin1Char(',')).at(i), QStringLiteral("000000"));
    EXPECT_EQ(s.frames, stored);
}

// One board process serves addresses 3, 7 and 20 on the same line. The scan over 1..21 must report
// exactly these, one JSON line each, in that order.
TEST_F(Cli, ScanFindsEveryBoardOnTheLine)
{
    startBoard({QStringLiteral("--address"), QStringLiteral("3,7,20")});
    ASSERT_EQ(board->command(QStringLiteral("relays 0x11")), QStringLiteral("ok")); // the first board's relays
    const CliRun r = cli({QStringLiteral("--timeout"), QStringLiteral("300"), QStringLiteral("--json"), QStringLiteral("scan"),
                          QStringLiteral("1"), QStringLiteral("21")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    QList<int> found;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = json(line);
        EXPECT_TRUE(o.value(QStringLiteral("ok")).toBool());
        found << o.value(QStringLiteral("address")).toInt();
        if (found.last() == 3) {
            EXPECT_EQ(o.value(QStringLiteral("relays")).toInt(), 0x11);
        }
    }
    EXPECT_EQ(found, (QList<int>{3, 7, 20}));

    // Each board keeps its own state.
    EXPECT_EQ(cli({QStringLiteral("--address"), QStringLiteral("20"), QStringLiteral("relays"), QStringLiteral("0x80")}).exit, 0);
    EXPECT_EQ(board->command(QStringLiteral("state 20")).contains(QStringLiteral("written=0x80")), true);
    EXPECT_EQ(board->state().written, 0x11);
}

// Reporting is on before the monitor starts, so switching an input makes the board send a frame
// unasked, which the monitor prints both as hex and decoded.
TEST_F(Cli, MonitorPrintsFramesUntilInterrupted)
{
    startBoard();
    ASSERT_EQ(board->command(QStringLiteral("report on")), QStringLiteral("ok"));
    const qint64 t0 = clock.elapsed();
    auto p = start({QStringLiteral("monitor")});
    // The monitor says on standard error when it listens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->readAllStandardError().contains("monitoring"); }, 10000));
    ASSERT_EQ(board->command(QStringLiteral("input 0 on")), QStringLiteral("ok"));
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        out += p->readAllStandardOutput();
        return out.contains('\n');
    }, 10000));
    // 21 is address 33 in hex, followed by function 02, one data byte, and the input byte 0x01 for
    // X00.
    EXPECT_TRUE(out.contains("21 02 01 01")) << out.constData();
    EXPECT_TRUE(out.contains("input states 0x01, address 33")) << out.constData();
    // terminate asks the monitor to stop; it must end with exit 0, not as a crash.
    p->terminate();
    const CliRun r = finish(*p, t0);
    EXPECT_EQ(r.exit, 0);
}

// The first output line shows COM1, its link in the test directory and the board device the link
// points at.
TEST_F(Cli, PortsShowsTheLinkedDevice)
{
    startBoard();
    const CliRun r = cli({QStringLiteral("ports")});
    EXPECT_EQ(r.exit, 0);
    const QString first = r.out.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("COM1  ") + dir.filePath(QStringLiteral("ports/COM1")) + QStringLiteral(" -> ")
                                 + board->devicePath()))
        << first.toStdString();
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 15);
}

// The same runs against a libmodbus slave: its coils hold the relays, its discrete inputs the
// inputs, and report on lands in holding register 0x1370.
TEST_F(Cli, StatusAndRelayWritesLandInALibmodbusSlave)
{
    ModbusSlave slave(33);
    ASSERT_TRUE(slave.start()) << slave.error().toStdString();
    ASSERT_TRUE(slave.linkAs(dir.path(), 1));
    slave.setCoils(0x5A);
    slave.setDiscreteInputs(0x81);
    CliRun r = cli({QStringLiteral("status")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("relays 0x5A  Y01 Y03 Y04 Y06\ninputs 0x81  X00 X07\n"));
    r = cli({QStringLiteral("relays"), QStringLiteral("0x3c")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(slave.coils(), 0x3C);
    // Y07=on keeps the other relays as they are and adds bit 7: 0x3C | 0x80 = 0xBC.
    r = cli({QStringLiteral("relays"), QStringLiteral("Y07=on")});
    EXPECT_EQ(slave.coils(), 0xBC);
    EXPECT_EQ(cli({QStringLiteral("report"), QStringLiteral("on")}).exit, 0);
    EXPECT_EQ(slave.holdingRegister(0x1370), 1);
}

TEST_F(Cli, ALateBoardIsProgrammedStepByStepAndTheLostStepIsNamed)
{
    // Every step's answer is the same eight bytes and comes 300 ms after its
    // request, past the 200 ms timeout; step 3 is lost on the line. A late
    // answer confirms only the step it belongs to.
    startBoard({QStringLiteral("--delay"), QStringLiteral("300")});
    ASSERT_EQ(board->command(QStringLiteral("lose 3")), QStringLiteral("ok"));
    const QString program = writeFile(QStringLiteral("p.kprog"), kProgram);
    const CliRun r = cli({QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("program"),
                          QStringLiteral("download"), program});
    // Steps 1 and 2 are confirmed by their late answers. Step 3 is lost, so after three tries the
    // download stops with exit 1, and step 3 on the board stays empty.
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the download stopped at step 3; steps 1..2 were written")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("no answer from address 33 (program step), 3 tries"))) << r.err.toStdString();
    const QStringList stored = steps(board->state()).split(QLatin1Char(','));
    EXPECT_EQ(stored.mid(0, 3), QStringList({kStored[0], kStored[1], QStringLiteral("000000")}));
}

// The board serves 3 and 7; address 9 is polled too but never answers.
TEST_F(Cli, WatchPollsEveryAddressInTurnAndAMissingAnswerIsALine)
{
    startBoard({QStringLiteral("--address"), QStringLiteral("3,7")});
    ASSERT_EQ(board->command(QStringLiteral("inputs 0x81")), QStringLiteral("ok"));
    // Two seconds of polling every 20 ms, with a 300 ms timeout for the address that stays silent.
    const CliRun r = cli({QStringLiteral("--json"), QStringLiteral("--address"), QStringLiteral("3,7,9"), QStringLiteral("--timeout"),
                          QStringLiteral("300"), QStringLiteral("--interval"), QStringLiteral("20"), QStringLiteral("--duration"),
                          QStringLiteral("2"), QStringLiteral("watch")});
    // Address 9 never answers: the watch ends as a command without an answer does.
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("no answer from address 9"))) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << r.out.toStdString();
    QString lastTime;
    QList<int> answered;
    // Lines follow the polling order 3, 7, 9 over and over, and their times never go back.
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject o = json(lines[i]);
        const int a = o.value(QStringLiteral("address")).toInt();
        EXPECT_EQ(a, QList<int>({3, 7, 9}).at(i % 3)) << lines[i].toStdString();
        const QString time = o.value(QStringLiteral("time")).toString();
        EXPECT_GE(time, lastTime); // ISO times sort as text
        lastTime = time;
        // An unanswered poll still gives a line, with relays and inputs null.
        if (a == 9) {
            EXPECT_TRUE(o.value(QStringLiteral("relays")).isNull());
            EXPECT_TRUE(o.value(QStringLiteral("inputs")).isNull());
        } else if (!o.value(QStringLiteral("inputs")).isNull()) { // a loaded machine may miss one
            answered << a;
            EXPECT_EQ(o.value(QStringLiteral("inputs")).toInt(), a == 3 ? 0x81 : 0);
            // toInt(0) also accepts a missing relays value as 0.
            EXPECT_EQ(o.value(QStringLiteral("relays")).toInt(0), 0);
        }
    }
    EXPECT_TRUE(answered.contains(3) && answered.contains(7));
}

// --changes with --csv prints one CSV row per signal change, with a CRLF header first.
TEST_F(Cli, WatchChangesPrintsEachChangeAsItComesUntilInterrupted)
{
    startBoard();
    const qint64 t0 = clock.elapsed();
    auto p = start({QStringLiteral("--changes"), QStringLiteral("--csv"), QStringLiteral("--interval"), QStringLiteral("20"),
                    QStringLiteral("watch")});
    QByteArray out;
    // Reads output as it arrives until the text appears, keeping everything read so far in out.
    const auto waitFor = [&](const QByteArray &text) {
        return QTest::qWaitFor([&] {
            out += p->readAllStandardOutput();
            return out.contains(text);
        }, 10000);
    };
    // The first sample sets all sixteen signals; later ones only what changed.
    ASSERT_TRUE(waitFor(",X07,X07,0\r\n")) << out.constData();
    EXPECT_TRUE(out.startsWith("time,signal,name,state\r\n"));
    ASSERT_EQ(board->command(QStringLiteral("input 2 on")), QStringLiteral("ok"));
    ASSERT_TRUE(waitFor(",X02,X02,1\r\n")) << out.constData();
    p->terminate();
    const CliRun r = finish(*p, t0);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    out += r.out.toUtf8();
    // One header line, sixteen from the first sample and one for the X02 change. Any other row
    // would change this count.
    EXPECT_EQ(out.count("\r\n"), 1 + 16 + 1) << out.constData();
}

// Each misuse ends with exit 2: --interval or more than one address outside watch, --changes with
// scan, a non-numeric address, JSON with CSV, a zero duration, a negative interval and an extra
// argument after watch.
TEST_F(Cli, WatchOptionsAreRefusedWhereTheyDoNotBelong)
{
    const QStringList cases[] = {
        {QStringLiteral("--interval"), QStringLiteral("50"), QStringLiteral("status")},
        {QStringLiteral("--changes"), QStringLiteral("scan")},
        {QStringLiteral("--address"), QStringLiteral("3,7"), QStringLiteral("status")},
        {QStringLiteral("--address"), QStringLiteral("3,x"), QStringLiteral("watch")},
        {QStringLiteral("--json"), QStringLiteral("--csv"), QStringLiteral("watch")},
        {QStringLiteral("--duration"), QStringLiteral("0"), QStringLiteral("watch")},
        {QStringLiteral("--interval"), QStringLiteral("-1"), QStringLiteral("watch")},
        {QStringLiteral("watch"), QStringLiteral("now")},
    };
    for (const QStringList &args : cases)
        EXPECT_EQ(cli(args).exit, 2) << args.join(QLatin1Char(' ')).toStdString();
}
