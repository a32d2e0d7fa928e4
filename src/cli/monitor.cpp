// "monitor": every frame on the line, with a timestamp and its meaning,
// until Ctrl+C.
#include "cli.h"

#include "output.h"
#include "core/protocol/framewords.h"
#include "core/serial/qtserialport.h"
#include "core/util/bytes.h"
#include "core/util/interrupt.h"

#include <QElapsedTimer>
#include <QEventLoop>

namespace cli {

int Runner::monitor()
{
    // A nonzero status from openPort becomes the command's exit status.
    if (int rc = openPort())
        return rc;
    QEventLoop loop;
    int rc = Done;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(m_client.get(), &RtuClient::lineFrame, &loop, [this, &clock](const RtuFrame &f) {
        // Seconds since the monitor started, printed with three decimals: 1234567890 ns shows as
        // 1.235.
        const double t = double(clock.nsecsElapsed()) / 1e9;
        const QString hex = bytes::hex(f.bytes);
        static const char *const kinds[] = {"frame", "bad-crc", "noise"};
        // Any kind other than Frame or BadCrc is reported as noise.
        const QString kind = QString::fromLatin1(kinds[f.kind == RtuFrame::Frame ? 0 : f.kind == RtuFrame::BadCrc ? 1 : 2]);
        const QString meaning = framewords::describe(f.bytes, f.kind, false, framewords::Language::English);
        // The first arg fills %1 with the time, and the second fills %2 and %3 together.
        print(QStringLiteral("%1  %2  %3").arg(t, 0, 'f', 3).arg(hex, meaning),
              QJsonObject{{QStringLiteral("time"), t}, {QStringLiteral("kind"), kind},
                          {QStringLiteral("bytes"), hex}, {QStringLiteral("meaning"), meaning}});
    });
    endOnPortLoss(loop, &rc);
    // An interrupt ends the monitor normally.
    const InterruptWatcher interrupt;
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    message(QStringLiteral("monitoring %1 at %2 baud; Ctrl+C ends").arg(m_o.port).arg(m_o.baud));
    loop.exec();
    return rc;
}

void Runner::endOnPortLoss(QEventLoop &loop, int *rc)
{
    // The loop is the connection's context, so the handler goes away with the loop. rc must stay
    // valid while the loop runs, as monitor's local rc does.
    QObject::connect(m_port.get(), &SerialPort::portLost, &loop, [this, &loop, rc](const QString &reason) {
        message(QStringLiteral("the port was lost (%1)").arg(reason));
        message(QStringLiteral("the adapter was unplugged or the device went away"));
        if (m_o.json)
            print(QString(), errorJson(m_commandName, QStringLiteral("port"), reason));
        *rc = PortFailed;
        loop.quit();
    });
}

} // namespace cli
