/*
 * Builds the main window over a FakeSerialPort and ScriptedDialogs in the fixture's folder, so
 * tests can drive it without hardware or real dialogs.
 */
#include "relayfixture.h"

#include "core/serial/portresolver.h"
#include "core/serial/portsettings.h"

#include <QFile>

void RelayFixture::writeSettings(const QByteArray &bytes)
{
    QFile f(settingsFilePath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void RelayFixture::start(bool formLoad)
{
    port = new FakeSerialPort;
    relay::Options o;
    o.settingsFolder = dir.path();
    o.resolver = std::make_shared<PortResolver>(dir.path(), false);
    o.dialogs = &dialogs;
    o.port = port;
    // Counts quit requests instead of ending the test.
    o.quitApplication = [this] { ++quitCalls; };
    w = std::make_unique<relay>(o);
    if (formLoad)
        w->Form_Load();
}

void RelayFixture::startOpen()
{
    writeSettings("COM1\r\n9600\r\nNONE\r\n8\r\n1\r\n");
    start();
    ASSERT_TRUE(port->portOpen());
    // Drops start-up messages so a test sees only its own.
    dialogs.messages.clear();
}

void RelayFixture::TearDown()
{
    // The window goes first, while the port and dialogs it uses still exist.
    w.reset();
}
