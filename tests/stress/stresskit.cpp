/*
 * Helpers shared by the stress tests. A scale factor read from the environment sizes each run.
 * Peer plays the board on the master side of a pseudo-terminal: it reads whenever its notifier
 * fires, can answer through its model, and stops for good once pull closes the master. waitFor
 * runs a nested event loop until a condition holds or time runs out, rssKb reads the resident
 * size, and splitFrames checks that a captured stream cuts into whole, CRC-valid frames.
 */
#include "stresskit.h"

#include "core/protocol/frames.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace stress {

double scale()
{
    bool ok = false;
    // An unset, unparseable, zero or negative value gives 1.0, so "0.25" quarters the runs and
    // "abc" leaves them at full size.
    const double s = qEnvironmentVariable("KESTRUNE_STRESS_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}

int scaled(int n, int minimum)
{
    // With scale 0.1, scaled(20, 5) gives int(2.0) = 2, which is raised to the minimum of 5.
    return qMax(minimum, int(n * scale()));
}

Peer::Peer(PtyPair &pty, bool answer)
    : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read), m_answer(answer)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readNow(); });
}

void Peer::readNow()
{
    // Once pulled, the master is closed, so this returns even if a notifier event was already
    // queued.
    if (m_pulled)
        return;
    const QByteArray bytes = m_pty.readAvailable();
    if (bytes.isEmpty())
        return;
    received += bytes;
    if (m_answer) {
        for (const QByteArray &a : model.receive(bytes))
            m_pty.write(a);
    }
    if (onBytes)
        onBytes();
}

void Peer::pull()
{
    if (m_pulled)
        return;
    m_pulled = true;
    // The notifier is disabled before the close, so it never watches a descriptor that is already
    // closed.
    m_notifier.setEnabled(false);
    m_pty.closeMaster();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Checked first, so a condition that already holds returns without entering the loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    // Evaluated once more, so a condition that comes true at the same moment as the limit still
    // counts as done.
    return done();
}

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool splitFrames(const QByteArray &line, QList<QByteArray> *out, qsizetype *badAt)
{
    static const QByteArray greeting = frames::PortGreetingFrame();
    qsizetype pos = 0;
    while (pos < line.size()) {
        // The greeting is taken as it stands, with no length lookup and no CRC check.
        if (line.mid(pos, greeting.size()) == greeting) {
            out->append(greeting);
            pos += greeting.size();
            continue;
        }
        const QByteArray rest = line.mid(pos);
        const int len = board::FrameSplitter::requestLength(rest);
        // Stops at the first position where no whole request with a valid CRC begins; frames found
        // before it stay in out.
        if (len <= 0 || len > rest.size() || !frames::hasValidCrc(rest.left(len))) {
            *badAt = pos;
            return false;
        }
        out->append(rest.left(len));
        pos += len;
    }
    return true;
}

} // namespace stress
