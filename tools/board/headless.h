#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

namespace board {

class BoardDevice;

// One command line of the headless mode, as its function sees it.
struct CommandCall
{
    BoardDevice &device;
    QStringList words; // the command word first
    bool *quit;
};

// One command of the headless mode. The table of them (headlessCommands())
// drives runCommand() and the command list of --help and "help".
struct HeadlessCommand
{
    const char *name;
    const char *arguments; // as the help shows them: "K on|off", "" for none
    const char *help;      // one line; a "\n" goes on at the help's column
    // Carries the command out; gives the line to print.
    QString (*run)(const CommandCall &call);
};
const QList<HeadlessCommand> &headlessCommands();

// Runs one command line of the headless mode and returns the one line it
// prints: "ok", "error: ..." or, for "state", the state line. Sets *quit for
// "quit".
QString runCommand(BoardDevice &device, const QString &line, bool *quit);

// The command list, for --help and the "help" command.
QString commandHelp();

// Reads command lines from standard input without blocking and prints what
// each gives; end of input, or "quit", ends the application's event loop.
class StdinCommands : public QObject
{
public:
    explicit StdinCommands(BoardDevice &device);

private:
    void onReadable();
    void end();

    BoardDevice &m_device;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

// One line on standard output, flushed at once (tests read it as it comes).
void printOut(const QString &line);

} // namespace board
