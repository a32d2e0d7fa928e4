// kestrune-cli watch against the virtual board on real line timing: a
// sequence of input changes made on the board comes out of the change
// record in order, each seen no earlier than it was made and within about
// one poll period of it.
#include "boardprocess.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Made
{
    QString signal; // "X03"
    int state;
    qint64 before; // wall clock before the command went to the board
    qint64 after;  // and once it had answered
};

struct Seen
{
    QString signal;
    int state;
    qint64 ms;
};

// The change lines of watch --csv --changes: time, signal, name, state.
QList<Seen> parse(const QByteArray &csv)
{
    QList<Seen> out;
    for (const QByteArray &line : csv.split('\n').mid(1)) {
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() != 4)
            continue;
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs);
        out.append({QString::fromLatin1(cells[1]), cells[3].toInt(), t.toMSecsSinceEpoch()});
    }
    return out;
}

} // namespace

TEST(WatchOnTheWire, ThirtyInputChangesAreRecordedInOrderEachWithinAPeriod)
{
    constexpr int kPeriod = 60; // above a cycle's 44 ms at 9600 baud
    // Room for a loaded machine: the read after the change is at most a
    // period away, and then the answer must cross the line and be printed.
    constexpr int kSlack = 1500;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BoardProcess board(dir.filePath(QStringLiteral("ports/COM1")), {QStringLiteral("--wire")});
    ASSERT_TRUE(board.start()) << board.error().toStdString();
    QProcess watch;
    watch.start(QStringLiteral(KESTRUNE_CLI_DEFAULT),
                {QStringLiteral("--settings"), dir.path(), QStringLiteral("--port"), QStringLiteral("COM1"),
                 QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--interval"), QString::number(kPeriod),
                 QStringLiteral("--changes"), QStringLiteral("--csv"), QStringLiteral("watch")});
    ASSERT_TRUE(watch.waitForStarted(10000));
    QByteArray out;
    const auto seen = [&](int count) {
        return QTest::qWaitFor([&] {
            out += watch.readAllStandardOutput();
            return parse(out).size() >= count;
        }, 20000);
    };
    // The first sample sets all sixteen signals.
    ASSERT_TRUE(seen(16)) << out.constData();

    QList<Made> made;
    uint8_t inputs = 0;
    for (int i = 0; i < 30; ++i) {
        const int k = (i * 3) % 8;
        inputs ^= uint8_t(1u << k);
        const bool on = inputs & (1u << k);
        Made m{QStringLiteral("X0%1").arg(k), on ? 1 : 0, QDateTime::currentMSecsSinceEpoch(), 0};
        ASSERT_EQ(board.command(QStringLiteral("input %1 %2").arg(k).arg(on ? "on" : "off")), QStringLiteral("ok"));
        m.after = QDateTime::currentMSecsSinceEpoch();
        made << m;
        // A person flips the next switch once this one was seen.
        ASSERT_TRUE(seen(16 + i + 1)) << out.constData();
    }
    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().constData();
    out += watch.readAllStandardOutput();

    const QList<Seen> changes = parse(out).mid(16);
    ASSERT_EQ(changes.size(), made.size()) << out.constData();
    for (int i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].signal, made[i].signal);
        EXPECT_EQ(changes[i].state, made[i].state);
        EXPECT_GE(changes[i].ms, made[i].before);
        EXPECT_LE(changes[i].ms - made[i].after, kPeriod + kSlack);
    }
}
