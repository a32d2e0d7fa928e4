// A lost port found again: under its own number, or under another when the
// adapter came back renumbered; an adapter with a USB serial number is known
// by it.
#include "ui/port/portreconnect.h"
#include "core/serial/portresolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

TEST(PortReconnect, TheLostAdapterIsFoundByItsSerialNumberUnderWhicheverNumberItComesBack)
{
    struct Case
    {
        const char *name;
        QString serialBefore;            // of the adapter on COM1 when it was opened
        std::map<int, QString> after;    // COMn -> serial number of the device there once it came back
        int reopened;                    // the number opened again
    };
    const Case cases[] = {
        {"back under its own number", QStringLiteral("FT1"), {{1, QStringLiteral("FT1")}}, 1},
        {"renumbered", QStringLiteral("FT1"), {{2, QStringLiteral("FT1")}}, 2},
        {"another adapter took its number", QStringLiteral("FT1"), {{1, QStringLiteral("CH9")}, {3, QStringLiteral("FT1")}}, 3},
        {"no serial number: its number counts", QString(), {{1, QString()}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        // ports/COMn links to the device node devN, made when a device is there.
        const auto node = [&dir](int n) { return dir.filePath(QStringLiteral("dev%1").arg(n)); };
        for (int n = 1; n <= 3; ++n)
            ASSERT_TRUE(QFile::link(node(n), dir.filePath(QStringLiteral("ports/COM%1").arg(n))));
        const auto plug = [&node](int n) {
            QFile f(node(n));
            return f.open(QIODevice::WriteOnly);
        };
        QHash<QString, QString> serials;
        ASSERT_TRUE(plug(1));
        if (!c.serialBefore.isEmpty())
            serials.insert(QFileInfo(node(1)).canonicalFilePath(), c.serialBefore);

        QList<int> reopened;
        PortReconnect r(std::make_shared<PortResolver>(dir.path(), false), [&reopened](int n) {
            reopened << n;
            return true;
        });
        r.setSerialNumberLookup([&serials] { return serials; });
        r.opened(1);
        QFile::remove(node(1));
        serials.clear();
        r.lost();
        ASSERT_TRUE(r.watching());

        for (const auto &[n, serial] : c.after) {
            ASSERT_TRUE(plug(n));
            if (!serial.isEmpty())
                serials.insert(QFileInfo(node(n)).canonicalFilePath(), serial);
        }
        QSignalSpy back(&r, &PortReconnect::reconnected);
        ASSERT_TRUE(back.wait(5000));
        EXPECT_EQ(reopened, QList<int>{c.reopened});
        EXPECT_FALSE(r.watching());
    }
}

TEST(PortReconnect, ADeviceServerIsTriedLessAndLessOftenUntilItIsBack)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    QFile f(dir.filePath(QStringLiteral("ports/COM1")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("tcp://127.0.0.1:4001\n");
    f.close();
    QList<int> waits; // the wait before each try
    PortReconnect *self = nullptr;
    PortReconnect r(std::make_shared<PortResolver>(dir.path(), false), [&](int n) {
        EXPECT_EQ(n, 1);
        waits << self->retryInterval();
        return waits.size() == 3; // the server is back at the third try
    });
    self = &r;
    r.opened(1);
    r.lost();
    QSignalSpy back(&r, &PortReconnect::reconnected);
    ASSERT_TRUE(back.wait(10000));
    EXPECT_EQ(waits, (QList<int>{500, 1000, 2000}));
    EXPECT_FALSE(r.watching());
}
