// sysini.txt read from its folder, as the window and the command line both
// read it at start.
#include "qtprint.h"
#include "core/serial/portsettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// readSettingsFile fails only when no file exists; a file it can read gives its lines even when
// they are incomplete. settingsFromFile needs all five lines with a parity. For example, "8.5"
// data bits round half to even to 8, a first line with no number gives port 0, and a first line
// longer than 64 KB leaves no lines at all.
TEST(SettingsFileRead, GivesTheLinesAndTheSettingsOfACompleteFile)
{
    struct Case
    {
        const char *name;
        // A null array means the file is not written, which differs from an empty file; the isNull
        // check below relies on this.
        QByteArray bytes;        // null: no file
        bool readable;
        const char *com;         // the first line, null when none
        const char *settings;    // settingsText() of the settings, null when none
        int port;
    };
    const Case cases[] = {
        {"no file", QByteArray(), false, nullptr, nullptr, 0},
        {"complete", "COM3\r\n19200\r\nEVEN\r\n7\r\n2\r\n", true, "COM3", "19200,E,7,2", 3},
        {"halves to even, spaces gone", "COM 12\r\n96 00\r\nNONE\r\n8.5\r\n1.5\r\n", true, "COM12", "9600,N,8,2", 12},
        {"two lines only", "COM3\r\n9600\r\n", true, "COM3", nullptr, 0},
        {"no parity", "COM1\r\n9600\r\n\r\n8\r\n1\r\n", true, "COM1", nullptr, 0},
        {"no number for the port", "USB\r\n9600\r\nNONE\r\n8\r\n1\r\n", true, "USB", "9600,N,8,1", 0},
        {"lines beyond 64 KB", QByteArray(64 * 1024, 'A') + "\r\n9600\r\nNONE\r\n8\r\n1\r\n", true, nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (!c.bytes.isNull()) {
            QFile f(settingsFilePath(dir.path()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const std::optional<SettingsFileContent> file = readSettingsFile(dir.path());
        // Each case carries its name, so a failing row can be told apart.
        ASSERT_EQ(bool(file), c.readable) << c.name;
        if (!file)
            continue;
        EXPECT_EQ(file->com() ? file->com()->toStdString() : "-", c.com ? c.com : "-") << c.name;
        const std::optional<PortSettings> s = settingsFromFile(*file);
        EXPECT_EQ(s ? s->settingsText().toStdString() : "-", c.settings ? c.settings : "-") << c.name;
        EXPECT_EQ(s ? s->port : 0, c.port) << c.name;
    }
}
