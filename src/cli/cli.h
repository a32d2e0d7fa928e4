#pragma once

#include "core/logic/programfile.h"
#include "core/protocol/rtuclient.h"
#include "core/serial/openfailure.h"
#include "core/watch/changestore.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PollScheduler;
class QEventLoop;
class PortResolver;
class QtSerialPort;

namespace cli {

// Exit statuses.
enum Exit {
    Done = 0,
    NoAnswer = 1,
    Usage = 2,
    PortFailed = 3,
    WrongAnswer = 4,
};

// What the command line asked for, after the settings file filled in what it
// did not say.
struct Options
{
    // Instead of running a command: --help, --version, or the bash
    // completion script (a flag --help does not list).
    enum class Show { Nothing, Help, Version, Completion };

    QString settingsFolder;
    QString port = QStringLiteral("COM1"); // "COMn" or a device path
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    int address = 33;
    QList<int> addresses{33}; // --address 3,7,20: watch takes several, in turn
    int timeoutMs = 0;     // 0: from the baud rate
    int retries = 2;
    bool retriesGiven = false;
    bool json = false;
    // watch only: the period, how long (0: until Ctrl+C), a line per change
    // instead of per sample, CSV lines.
    int intervalMs = 200;
    double durationS = 0;
    bool changes = false;
    bool csv = false;
    bool watchOptionsGiven = false;
    bool echo = false; // echo suppression (--echo)
    Show show = Show::Nothing;
    QStringList command;   // the command and its arguments
};

// Why a port did not open: one classifier for the tool and the window.
using ::OpenFailure;
using ::explainOpenFailure;

class Runner;

// One command of kestrune-cli. The table of them (commands()) is all there is
// to know about a command outside its function: dispatch, the help text, the
// usage messages and the bash completion come from it, and tests check the
// README's and the manual page's lists against it.
struct Command
{
    const char *name;      // "scan", or a group's word and its sub-command: "program download"
    const char *arguments; // as the help shows them: "[FROM [TO]]", "" for none
    const char *help;      // one line (the help text wraps it)
    bool needsPort;        // opens the port (after checking its arguments)
    int minArguments;      // after the name's words
    int maxArguments;      // -1: any number
    int (Runner::*run)();
};
const QList<Command> &commands();

// One option of kestrune-cli: its names, what its value looks like, its help
// line and how completion offers its values.
struct Option
{
    enum class Values { None, Words, Port, Directory };

    const char *names;  // "port", or "h,help"
    const char *value;  // as the help shows it: "COMn|DEVICE"; null for a switch
    const char *help;   // one line ("" for none)
    Values values;      // what completion offers after it
    const char *words;  // Values::Words: the words, separated by spaces
    // Takes the option's value into the options; false with the message.
    bool (*take)(const QString &value, Options *o, QString *error);
};
const QList<Option> &options();

// Runs one command and returns its exit status. Output goes to stdout (text
// or one JSON object per result), messages to stderr.
class Runner
{
public:
    explicit Runner(Options options);
    ~Runner();
    int run();

    // The commands, as the table calls them; each checks its arguments before
    // it opens the port.
    int ports();
    int search();
    int scan();
    int status();
    int relays();
    int address();
    int reset();
    int report();
    int programCheck();
    int programShow();
    int programDownload();
    int monitor();
    int watch();

private:
    int openPort();
    RtuResult transact(const RtuRequest &request);
    int failed(const RtuResult &result);
    int usage(const QString &message);
    int usage(const Command &command);
    void wait(int ms);
    // The port's loss ends the loop with PortFailed, said on stderr (and in JSON).
    void endOnPortLoss(QEventLoop &loop, int *rc);
    // The program file named by the command's last argument; a refused file
    // is reported here (and ends the command with Usage).
    std::optional<programfile::Program> loadProgram();
    // watch: the polling loop, and its lines.
    int watchWith(PollScheduler &scheduler);
    void sendThroughClient(PollScheduler &scheduler);
    void printSample(qint64 ms, int address, std::optional<uint8_t> relays, std::optional<uint8_t> inputs);
    void printChange(qint64 ms, int address, int signal, ChangeStore::State state);

    void print(const QString &text, const QJsonObject &json);
    void message(const QString &text);

    Options m_o;
    std::shared_ptr<PortResolver> m_resolver;
    std::unique_ptr<QtSerialPort> m_port;
    std::unique_ptr<RtuClient> m_client;
    QString m_device;
    QString m_commandName;
    const Command *m_command = nullptr;
};

// Parses argv into options; on a usage error returns false with the message.
bool parseArguments(const QStringList &arguments, Options *out, QString *error);

QString helpText();
// The bash completion script for kestrune-cli, from the tables of options and
// commands. packaging/bash-completion/kestrune-cli holds its output.
QString bashCompletion();

// Port number of "COMn", 0 when the text is not of that form.
int comNumber(const QString &text);

} // namespace cli
