/*
 * Exercises ChangeStore, which keeps each signal's state changes over time, and the changecsv
 * helpers that write them as CSV. The store is fed through recordInputs, recordRelays,
 * recordInputsUnknown and record. It is read back with size, stateAt, lane and firstMs. cell and
 * line format single values, ChangeLog appends lines to an open file, and exportStore writes a
 * whole store, with a callback naming the signals.
 */
#include "core/watch/changecsv.h"
#include "core/watch/changestore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(ChangeStore, KeepsOnlyChangesAndUnknownSpans)
{
    ChangeStore store;
    store.recordInputsUnknown(900); // nothing known yet: nothing to store
    store.recordInputs(1000, 0x01);
    store.recordInputs(1100, 0x01); // a repeat
    // Against 0x01 only X01 differs, so one change is stored here; the repeat at 1100 stored none.
    store.recordInputs(1200, 0x03);
    store.recordInputsUnknown(1300);
    store.recordInputs(1400, 0x03);
    // Eight inputs at 1000, X01 at 1200, eight unknown, eight back.
    EXPECT_EQ(store.size(), 8u + 1 + 8 + 8);
    const int x0 = ChangeStore::kFirstInput, x1 = x0 + 1;
    EXPECT_EQ(store.stateAt(x0, 999), ChangeStore::Unknown);
    // X01 stays Off from the record at 1000 until its change at 1200.
    EXPECT_EQ(store.stateAt(x1, 1199), ChangeStore::Off);
    EXPECT_EQ(store.stateAt(x1, 1200), ChangeStore::On);
    EXPECT_EQ(store.stateAt(x1, 1350), ChangeStore::Unknown);
    EXPECT_EQ(store.stateAt(0, 1350), ChangeStore::Unknown); // relays never read
    // A span brings the change in force at its start and those inside it.
    const ChangeStore::Lane lane = store.lane(x1, 1250, 1400);
    // The entries are X01 On at 1200, Unknown at 1300 and On at 1400, so the window's end is
    // included.
    ASSERT_EQ(lane.size(), 3u);
    EXPECT_EQ(lane[0].ms, 1200);
    EXPECT_EQ(lane[1].state, ChangeStore::Unknown);
    EXPECT_EQ(lane[2].ms, 1400);
}

TEST(ChangeStore, ADayOfChangesFitsAndTheBoundDropsTheOldestFirst)
{
    // One input toggling every second for 24 hours is far inside the bound.
    ChangeStore day;
    for (qint64 s = 0; s < 24 * 3600; ++s)
        day.record(8, s * 1000, s % 2 ? ChangeStore::On : ChangeStore::Off);
    // Every record flips signal 8, so none is dropped as a repeat.
    EXPECT_EQ(day.size(), 24u * 3600);
    EXPECT_EQ(day.firstMs(), 0);

    ChangeStore small(10);
    // Even steps write signal 8 and odd steps write signal 0, with states On, On, Off, Off and so
    // on. Each of the twelve is a change, so the bound of ten drops the ones at 0 and 10 ms.
    for (int i = 0; i < 12; ++i)
        small.record(i % 2 ? 0 : 8, i * 10, i % 4 < 2 ? ChangeStore::On : ChangeStore::Off);
    EXPECT_EQ(small.size(), 10u);
    EXPECT_EQ(small.firstMs(), 20);
    // With its first record dropped, signal 8 has no known state at 0.
    EXPECT_EQ(small.stateAt(8, 0), ChangeStore::Unknown);
}

TEST(ChangeCsv, CellsThatCouldRunAsFormulasOrBreakTheLineAreEscaped)
{
    struct Row { QString in, out; };
    const Row rows[] = {
        {QStringLiteral("Pump"), QStringLiteral("Pump")},
        {QStringLiteral("=1+2"), QStringLiteral("'=1+2")},
        {QStringLiteral("+A1"), QStringLiteral("'+A1")},
        {QStringLiteral("-3"), QStringLiteral("'-3")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("=HYPERLINK(\"x\",1)"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\",1)\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("阀门 A=1"), QStringLiteral("阀门 A=1")},
    };
    // A leading =, +, - or @ gets an apostrophe. A comma, quote or line break quotes the cell and
    // doubles the quotes inside, and the HYPERLINK row gets both; an = further in is left alone.
    for (const Row &r : rows)
        EXPECT_EQ(changecsv::cell(r.in), r.out) << r.in.toStdString();
}

TEST(ChangeCsv, LinesCarryMillisecondsTheOffsetAndTheState)
{
    const QString l = changecsv::line(1'700'000'000'123, 11, QStringLiteral("=cmd"), ChangeStore::On);
    EXPECT_TRUE(l.endsWith(QStringLiteral(",X03,'=cmd,1\r\n"))) << l.toStdString();
    // The first field is an ISO time with milliseconds, and it parses back to the same epoch
    // value.
    const QDateTime back = QDateTime::fromString(l.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
    EXPECT_EQ(back.toMSecsSinceEpoch(), 1'700'000'000'123);
    // An empty name falls back to the signal's label, and Unknown is written as the word unknown.
    EXPECT_TRUE(changecsv::line(0, 0, QString(), ChangeStore::Unknown).endsWith(QStringLiteral(",Y00,Y00,unknown\r\n")));
}

TEST(ChangeCsv, TheLogAppendsWholeLinesAndTheExportIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    {
        ChangeLog log;
        ASSERT_TRUE(log.open(path));
        ASSERT_TRUE(log.append(1000, 8, ChangeStore::On));
        // Flushed at once: another reader sees the line while the log is open.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The header line plus one change line.
        EXPECT_EQ(f.readAll().count("\r\n"), 2);
    }
    ChangeLog again; // a second opening appends without a second header
    ASSERT_TRUE(again.open(path));
    again.append(2000, 8, ChangeStore::Off);
    again.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Splitting on the line feed leaves an empty element after the final CRLF.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two changes, the empty rest
    EXPECT_TRUE(lines[0].startsWith("time,signal"));

    ChangeStore store;
    store.recordInputs(1000, 0x02);
    store.recordRelays(500, 0x01);
    const QString out = dir.filePath(QStringLiteral("all.csv"));
    ASSERT_TRUE(changecsv::exportStore(store, out, [](int s) { return s == 0 ? QStringLiteral("Motor") : QString(); }));
    QFile e(out);
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = e.readAll().split('\n');
    // The header, eight relay changes at 500, eight input changes at 1000 and the empty tail.
    ASSERT_EQ(rows.size(), 1 + 16 + 1);
    EXPECT_TRUE(rows[1].contains(",Y00,Motor,1")); // time order: the relays came first
    // Rows 1 to 8 hold the relays, so row 10 is X01, named by its label because the callback
    // returns nothing for it.
    EXPECT_TRUE(rows[10].contains(",X01,X01,1"));
    QString error;
    // A missing directory makes the export fail with a message, even with no naming callback.
    EXPECT_FALSE(changecsv::exportStore(store, dir.filePath(QStringLiteral("no/such/dir.csv")), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}
