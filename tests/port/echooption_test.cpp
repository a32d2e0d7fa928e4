// "回显抑制" is remembered in kestrune.ini beside sysini.txt, whose five lines
// other tools read and which the option never touches.
#include "relayfixture.h"
#include "controls.h"

#include "core/serial/lineoptions.h"
#include "core/serial/portsettings.h"
#include "core/util/wholefile.h"

#include <QCheckBox>
#include <QFile>

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

using EchoOption = RelayFixture;

TEST_F(EchoOption, ToggledItIsThereAfterARestartAndSysiniIsUntouched)
{
    startOpen();
    const QByteArray sysini = readFile(settingsFilePath(dir.path()));
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        control<QCheckBox>(w.get(), QStringLiteral("ChkEcho"))->click();
        EXPECT_EQ(readFile(settingsFilePath(dir.path())), sysini);
        w.reset();
        start();
        EXPECT_EQ(control<QCheckBox>(w.get(), QStringLiteral("ChkEcho"))->isChecked(), on);
        EXPECT_EQ(port->echoSuppression(), on);
    }
}

TEST(LineOptionsFile, ReadsWhatWasWrittenAndOffForAnythingElse)
{
    struct Case
    {
        const char *name;
        const char *file; // nullptr: no file
        bool echo;
    };
    const Case cases[] = {
        {"no file", nullptr, false},
        {"on", "[line]\nechoSuppression=true\n", true},
        {"off", "[line]\nechoSuppression=false\n", false},
        {"another section", "[other]\nechoSuppression=true\n", false},
        {"not an ini file", "\x01\x02garbage", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.file) {
            ASSERT_TRUE(writeFileAtomically(lineOptionsPath(dir.path()), c.file));
        }
        EXPECT_EQ(readLineOptions(dir.path()).echoSuppression, c.echo);
    }
    QTemporaryDir dir;
    for (bool on : {true, false}) {
        ASSERT_TRUE(writeLineOptions(dir.path(), LineOptions{on}));
        EXPECT_EQ(readLineOptions(dir.path()).echoSuppression, on);
    }
    EXPECT_FALSE(writeLineOptions(dir.filePath(QStringLiteral("missing/folder")), LineOptions{true}));
}
