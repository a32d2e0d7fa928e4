/*
 * A pseudo-terminal for tests: the test writes and reads the master, while the program under test
 * opens the slave path, usually through a ports/COMn link. Writes and timed reads let Qt events
 * run, so a program on the same thread keeps receiving and answering.
 */
#include "pty.h"

#include "core/serial/ptyline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <poll.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    const PtyLine line = PtyLine::open();
    m_master = line.master;
    m_slave = line.slavePath;
    // Kept open for waitUntilSlaveReadable() to poll.
    m_keepSlave = line.keepSlave;
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_keepSlave >= 0)
        ::close(m_keepSlave);
}

bool PtyPair::linkAs(const QString &folder, int n) const
{
    QDir(folder).mkpath(QStringLiteral("ports"));
    const QString link = QDir(folder).filePath(QStringLiteral("ports/COM%1").arg(n));
    QFile::remove(link);
    return QFile::link(m_slave, link);
}

void PtyPair::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // A full buffer waits for the program to read, so its events must run.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            return;
        }
    }
}

bool PtyPair::waitUntilSlaveReadable(int timeoutMs) const
{
    if (m_keepSlave < 0)
        return false;
    pollfd p{m_keepSlave, POLLIN, 0};
    // True only when the slave has unread bytes within the time-out.
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

QByteArray PtyPair::readAvailable()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // Stops at the first read that returns nothing or fails.
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

QByteArray PtyPair::readFor(int count, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Returns once count bytes arrived or time ran out, so the result may be shorter or longer
    // than count.
    while (out.size() < count && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        out += readAvailable();
        if (out.size() < count)
            QThread::msleep(2);
    }
    return out;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Set to -1 so a second call, and the destructor, do nothing.
        m_master = -1;
    }
}
