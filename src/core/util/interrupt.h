#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl+C (SIGINT), SIGTERM and SIGHUP as a Qt signal. The signal handler only
// writes a byte into a pipe; a socket notifier on the pipe's other end emits
// interrupted() from the event loop, where anything may be done (quit a loop,
// remove a link, close a port). While a watcher lives, these signals no
// longer end the process; its destruction puts the previous handlers back.
// One watcher at a time.
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // False when no pipe could be made: the signals keep their old handlers.
    bool watching() const { return m_notifier != nullptr; }

signals:
    void interrupted();

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
