/*
 * Runs the headless mode: one table lists each command with its argument text, help text and
 * handler. runCommand splits a line into words, matches the first word case-insensitively against
 * the table and calls the handler with a CommandCall. Each handler checks its word count and
 * number ranges, then acts on the device or its model and answers "ok", or answers an "error:
 * usage:" line built from the same table. commandHelp lays that table out in two aligned columns.
 * StdinCommands reads standard input without blocking, runs each complete line and prints exactly
 * one line per command.
 */
#include "headless.h"

#include "boarddevice.h"
#include "core/util/numbertext.h"
#include "core/timing.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace board {

namespace {

// The help's second column.
constexpr int kHelpColumn = 22;

const QString kOk = QStringLiteral("ok");

// Accepts only "on"/"1" and "off"/"0", case-sensitively; anything else returns false and leaves
// *out as it was.
bool parseSwitch(const QString &text, bool *out)
{
    if (text == QLatin1String("on") || text == QLatin1String("1")) {
        *out = true;
        return true;
    }
    if (text == QLatin1String("off") || text == QLatin1String("0")) {
        *out = false;
        return true;
    }
    return false;
}

QString usage(const QString &text)
{
    return QStringLiteral("error: usage: ") + text;
}

// "error: usage: input K on|off", from the table.
QString usage(const CommandCall &call)
{
    // The command word is lowercased, as in runCommand, so "INPUT" finds the "input" entry; if no
    // entry matches, the bare name is used.
    const QString name = call.words.at(0).toLower();
    for (const HeadlessCommand &c : headlessCommands())
        if (name == QLatin1String(c.name))
            return usage(name + QLatin1Char(' ') + QLatin1String(c.arguments));
    return usage(name);
}

QString state(const CommandCall &c)
{
    // "state" with no argument reports the first board.
    if (c.words.size() == 1)
        return c.device.stateLine();
    int n = 0;
    // A wrong word count, a number outside 0..255 or a null board from boardAt all end in the same
    // usage line.
    const BoardModel *b = c.words.size() == 2 && numberFromText(c.words[1], 0, 255, &n) ? c.device.boardAt(n) : nullptr;
    return b ? c.device.stateLine(*b) : usage(QStringLiteral("state [ADDRESS of a board on the line]"));
}

QString quit(const CommandCall &c)
{
    *c.quit = true;
    return kOk;
}

QString help(const CommandCall &)
{
    // simplified() turns the newlines and column padding into single spaces, so the whole list
    // comes out as one printed line.
    return commandHelp().simplified();
}

QString input(const CommandCall &c)
{
    int k = 0;
    bool on = false;
    // Needs exactly "input K on|off", with K in 0..7.
    if (c.words.size() != 3 || !numberFromText(c.words[1], 0, 7, &k) || !parseSwitch(c.words[2], &on))
        return usage(c);
    c.device.setInput(k, on);
    return kOk;
}

// A command that takes one number in lo..hi.
template<int lo, int hi>
bool oneNumber(const CommandCall &c, int *n)
{
    // The bounds are template arguments; exactly one argument word is allowed.
    return c.words.size() == 2 && numberFromText(c.words[1], lo, hi, n);
}

QString inputs(const CommandCall &c)
{
    int n = 0;
    if (!oneNumber<0, 255>(c, &n))
        return usage(c);
    c.device.setInputs(uint8_t(n));
    return kOk;
}

QString relays(const CommandCall &c)
{
    int n = 0;
    if (!oneNumber<0, 255>(c, &n))
        return usage(c);
    // Goes to the model directly, like address, report, step and lose below.
    c.device.model().setWrittenRelays(uint8_t(n));
    return kOk;
}

QString address(const CommandCall &c)
{
    int n = 0;
    // Answers with its own range text rather than the table's "address N".
    if (!oneNumber<1, 255>(c, &n))
        return usage(QStringLiteral("address 1..255"));
    c.device.model().setAddress(uint8_t(n));
    return kOk;
}

QString report(const CommandCall &c)
{
    bool on = false;
    if (c.words.size() != 2 || !parseSwitch(c.words[1], &on))
        return usage(c);
    c.device.model().setReport(on);
    return kOk;
}

QString step(const CommandCall &c)
{
    const QStringList &w = c.words;
    int s = 0, a = 0, o = 0, out = 0;
    // Exactly four numbers: the step in 1..8 and three masks in 0..255.
    if (w.size() != 5 || !numberFromText(w[1], 1, 8, &s) || !numberFromText(w[2], 0, 255, &a)
        || !numberFromText(w[3], 0, 255, &o) || !numberFromText(w[4], 0, 255, &out))
        return usage(c);
    c.device.model().setStep(LogicStep{uint8_t(s), uint8_t(a), uint8_t(o), uint8_t(out)});
    return kOk;
}

// silent, corrupt and noise: one switch of the misbehaviour each.
QString misbehave(const CommandCall &c)
{
    bool on = false;
    if (c.words.size() != 2 || !parseSwitch(c.words[1], &on))
        return usage(c);
    // Starts from the current misbehaviour so the other switches and the delay keep their values.
    Misbehaviour m = c.device.misbehaviour();
    const QString name = c.words[0].toLower();
    (name == QLatin1String("silent") ? m.silent : name == QLatin1String("corrupt") ? m.corrupt : m.noise) = on;
    c.device.setMisbehaviour(m);
    return kOk;
}

QString delay(const CommandCall &c)
{
    Misbehaviour m = c.device.misbehaviour();
    // The number is read straight into m.delayMs; on failure m is dropped and the device keeps its
    // old setting.
    if (!oneNumber<0, timing::kLongestBoardDelay>(c, &m.delayMs))
        return usage(c);
    c.device.setMisbehaviour(m);
    return kOk;
}

QString lose(const CommandCall &c)
{
    int n = 0;
    // 0 stops losing requests; 1..8 picks the step.
    if (!oneNumber<0, 8>(c, &n))
        return usage(c);
    c.device.model().setLostStep(n);
    return kOk;
}

QString vanish(const CommandCall &c)
{
    c.device.vanish();
    return kOk;
}

QString back(const CommandCall &c)
{
    // On failure the transport's errorString explains why no new line came up.
    if (!c.device.comeBack())
        return QStringLiteral("error: no new line: %1").arg(c.device.transport().errorString());
    // The new path goes to standard error so standard output keeps exactly one line per command.
    std::fprintf(stderr, "line %s\n", qPrintable(c.device.transport().slavePath()));
    return kOk;
}

} // namespace

const QList<HeadlessCommand> &headlessCommands()
{
    // Built once; its order is both the lookup order and the order of the help list.
    static const QList<HeadlessCommand> table{
        {"input", "K on|off", "switch input XK (K 0..7)", input},
        {"inputs", "BYTE", "set all eight inputs (bit k = Xk; decimal or 0x..)", inputs},
        {"relays", "BYTE", "set the written relay byte, as a relay write would", relays},
        {"address", "N", "take address N (1..255)", address},
        {"report", "on|off", "switch input reporting", report},
        {"step", "N AND OR OUT", "store program step N (1..8) with these masks", step},
        {"silent", "on|off", "send nothing (requests are still carried out)", misbehave},
        {"corrupt", "on|off", "send every answer with a wrong CRC", misbehave},
        {"noise", "on|off", "send three stray bytes in front of every answer", misbehave},
        {"delay", "MS", "send everything MS milliseconds late (0: at once)", delay},
        {"lose", "STEP", "lose every request for program step STEP (1..8) on the line:\nneither stored nor answered (0: none)", lose},
        {"vanish", "", "close the line and remove the link; the program sees it go", vanish},
        {"back", "", "after vanish: a new line behind the same link (adapter plugged in again)", back},
        {"state", "[A]",
         "print (for the first board, or the board at address A):\n"
         "state address=N relays=0xHH written=0xHH inputs=0xHH\n"
         "report=on|off steps=AAOOUU x8 (hex AND,OR,OUT masks per step)\n"
         "frames=N (requests carried out) line=open|closed",
         state},
        {"help", "", "print this list on one line", help},
        {"quit", "", "end (the link is removed)", quit},
    };
    return table;
}

QString runCommand(BoardDevice &device, const QString &line, bool *quit)
{
    // Runs of spaces and tabs collapse, so "  input   3 on " gives three words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error: empty command");
    const QString name = words[0].toLower();
    for (const HeadlessCommand &c : headlessCommands())
        if (name == QLatin1String(c.name))
            return c.run(CommandCall{device, words, quit});
    // The error quotes the command as typed, not lowercased.
    return QStringLiteral("error: unknown command %1 (try help)").arg(words[0]);
}

QString commandHelp()
{
    QString out = QStringLiteral(
        "Commands (headless mode, one per line on standard input; each prints one line:\n"
        "\"ok\", \"error: ...\" or the state line):\n");
    // Continuation lines of a help text are indented by kHelpColumn spaces to sit under the help
    // column.
    const QString indent(kHelpColumn, QLatin1Char(' '));
    for (const HeadlessCommand &c : headlessCommands()) {
        QString left = QStringLiteral("  ") + QLatin1String(c.name);
        // An empty argument text adds nothing, so no trailing space follows the name.
        if (*c.arguments)
            left += QLatin1Char(' ') + QLatin1String(c.arguments);
        // The left column is padded to 21 characters plus one space, e.g. "  input K on|off" (16)
        // gets 5 spaces of padding and 1 more, so help starts at column 22; a longer left part is
        // not cut and pushes its help further right.
        out += left.leftJustified(kHelpColumn - 1) + QLatin1Char(' ')
            + QString::fromLatin1(c.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return out;
}

void printOut(const QString &line)
{
    // Flushed at once so a reader on a pipe gets each line as it is printed.
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Watches descriptor 0; O_NONBLOCK makes the read loop in onReadable return -1 once the input is
// drained, instead of waiting.
StdinCommands::StdinCommands(BoardDevice &device) : m_device(device), m_notifier(0, QSocketNotifier::Read)
{
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinCommands::onReadable);
}

void StdinCommands::end()
{
    // The notifier is switched off first, since a descriptor at end of input stays readable and
    // would keep calling onReadable.
    m_notifier.setEnabled(false);
    QCoreApplication::quit();
}

void StdinCommands::onReadable()
{
    char buf[512];
    // Drains everything available: data is appended; 0 means end of input; -1 (nothing more for
    // now, or an error) stops reading.
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n > 0) {
            m_pending.append(buf, int(n));
            continue;
        }
        // At end of input, complete lines still in m_pending are run below before the loop quits.
        if (n == 0) // end of input
            end();
        break;
    }
    // Only newline-terminated lines run; a partial line waits in m_pending for the next read.
    for (int nl = int(m_pending.indexOf('\n')); nl >= 0; nl = int(m_pending.indexOf('\n'))) {
        // Blank lines are skipped and print nothing.
        const QString line = QString::fromLocal8Bit(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        bool quit = false;
        printOut(runCommand(m_device, line, &quit));
        // Returns at once so lines after "quit" in the same read are not run.
        if (quit) {
            end();
            return;
        }
    }
}

} // namespace board
