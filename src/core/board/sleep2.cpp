/*
 * Waits up to ms milliseconds inside nested event loops, so events keep being handled. It returns
 * false as soon as the gate reports an abort and true once the time has passed.
 */
#include "core/board/sleep2.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

bool Sleep2(qint32 ms, SleepGate *gate)
{
    // If the gate is deleted during the wait, the QPointer turns null, and the wait carries on as
    // if no gate had been given.
    QPointer<SleepGate> g(gate);
    if (g && g->isAborted())
        return false;
    if (ms <= 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    // The time is measured again after each nested loop, so a loop that quits early without an
    // abort waits only for what remains.
    for (;;) {
        const qint64 left = qint64(ms) - clock.elapsed();
        if (left <= 0)
            return true;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (g)
            QObject::connect(g.data(), &SleepGate::aborted, &loop, &QEventLoop::quit);
        deadline.start(int(left));
        loop.exec();
        if (g && g->isAborted())
            return false;
    }
}
