// The commands of kestrune-cli: their table, the dispatch and the help text
// made from it.
#include "cli.h"

namespace cli {

namespace {

// The help's columns: an option's help starts at column 23, a command's at 29;
// a command's help wraps before column 82, an option's does not wrap.
constexpr int kOptionColumn = 23;
constexpr int kCommandColumn = 29;
// Counts the whole line, leading spaces included: helpRow moves a word to a new line when the
// current line, a space and the word would exceed 82 characters.
constexpr int kCommandWidth = 82;

// "  left    help", the help wrapped at width (0: not at all) and its further
// lines indented to the column; a left part too wide puts the help below it.
QString helpRow(const QString &left, const QString &help, int column, int width)
{
    QString out = QStringLiteral("  ") + left;
    if (help.isEmpty())
        return out + QLatin1Char('\n');
    const QString indent(column, QLatin1Char(' '));
    // A left part shorter than the column is padded out to it: "  scan [FROM [TO]]" has 18
    // characters and becomes 29. A left part as long as the column or longer would touch the help,
    // so the help starts on the next line, indented to the column.
    if (out.size() < column)
        out = out.leftJustified(column);
    else
        out += QLatin1Char('\n') + indent;
    // Where the current line starts: 0 when the help shares the left part's line, otherwise just
    // after the newline added above. The width check below then measures only the line being
    // filled.
    int lineStart = int(out.lastIndexOf(QLatin1Char('\n'))) + 1;
    bool first = true;
    for (const QString &word : help.split(QLatin1Char(' '))) {
        // The first word never wraps, and a word longer than the width still goes on a line of its
        // own. With width 82, a line of 80 characters and a 3-letter word give 80 + 1 + 3 = 84, so
        // the word starts a new line.
        if (!first && width > 0 && out.size() - lineStart + 1 + word.size() > width) {
            out += QLatin1Char('\n') + indent;
            // The new line so far is only the indent, so it starts column characters back from the
            // end.
            lineStart = int(out.size()) - column;
        } else if (!first) {
            out += QLatin1Char(' ');
        }
        out += word;
        first = false;
    }
    return out + QLatin1Char('\n');
}

// One-letter names take one dash and longer ones two, and the value placeholder follows: "h,help"
// gives "-h, --help", and a port option gives "--port COMn|DEVICE".
QString optionLeft(const Option &option)
{
    QStringList names;
    for (const QString &n : QString::fromLatin1(option.names).split(QLatin1Char(',')))
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString left = names.join(QStringLiteral(", "));
    if (option.value)
        left += QLatin1Char(' ') + QLatin1String(option.value);
    return left;
}

QString commandLeft(const Command &c)
{
    // An empty arguments string leaves the bare name, with no trailing space.
    return *c.arguments ? QLatin1String(c.name) + QLatin1Char(' ') + QLatin1String(c.arguments)
                        : QString::fromLatin1(c.name);
}

// The first word of a command's name: "program" for "program check".
QString groupWord(const Command &c)
{
    return QString::fromLatin1(c.name).section(QLatin1Char(' '), 0, 0);
}

QString subWord(const Command &c)
{
    // Empty for a one-word command, which is how run() and usage() tell a single command from a
    // group's member.
    return QString::fromLatin1(c.name).section(QLatin1Char(' '), 1, 1);
}

bool countFits(const Command &c, int count)
{
    // A negative maximum means any number of arguments, as relays takes.
    return count >= c.minArguments && (c.maxArguments < 0 || count <= c.maxArguments);
}

} // namespace

const QList<Command> &commands()
{
    // Built once, on the first call. The order here is the help's order. run() also checks a
    // group's argument count against the group's first entry, so every sub-command of a group must
    // accept the same counts.
    static const QList<Command> table{
        {"ports", "", "COM1..COM15 and the device each stands for", false, 0, 0, &Runner::ports},
        {"search", "", "broadcast search; prints the address that answers", true, 0, 0, &Runner::search},
        {"scan", "[FROM [TO]]", "reads the relays at every address (default 1..247); lists the boards that answer",
         true, 0, 2, &Runner::scan},
        {"status", "", "relays and inputs", true, 0, 0, &Runner::status},
        {"relays", "on|off|BYTE|Yk=on|Yk=off ...", "writes the relays; Yk=... reads, changes and writes", true, 1, -1,
         &Runner::relays},
        {"address", "NEW", "sets the address (broadcast, as the window's button), then checks that NEW answers", true,
         1, 1, &Runner::address},
        {"reset", "", "resets the board (relays off)", true, 0, 0, &Runner::reset},
        {"report", "on|off", "switches the board's input reports", true, 1, 1, &Runner::report},
        {"program check", "FILE", "validates a program file (.kprog)", false, 1, 1, &Runner::programCheck},
        {"program show", "FILE", "prints a program file", false, 1, 1, &Runner::programShow},
        {"program download", "FILE", "writes the eight steps, each confirmed, 250 ms apart", true, 1, 1,
         &Runner::programDownload},
        {"monitor", "", "prints every frame on the line until interrupted", true, 0, 0, &Runner::monitor},
        {"watch", "", "polls the relays and inputs of each --address in turn; a line per sample or change",
         true, 0, 0, &Runner::watch},
    };
    return table;
}

QString helpText()
{
    QString out = QStringLiteral(
        "Usage: kestrune-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "Talks to the Kestrune relay board (MODBUS RTU over RS-485) without the window.\n"
        "\n"
        "Options:\n");
    for (const Option &o : options())
        out += helpRow(optionLeft(o), QLatin1String(o.help), kOptionColumn, 0);
    out += QStringLiteral("\nCommands:\n");
    for (const Command &c : commands())
        out += helpRow(commandLeft(c), QLatin1String(c.help), kCommandColumn, kCommandWidth);
    return out
        + QStringLiteral(
               "\n"
               "Exit status: 0 done, 1 no answer, 2 usage error or bad program file,\n"
               "3 the port cannot be opened or was lost, 4 a wrong answer (CRC, exception, bad echo).\n"
               "Messages go to standard error.\n");
}

// "status takes no arguments", "usage: scan [FROM [TO]]", and for a group
// "usage: program check|show|download FILE".
int Runner::usage(const Command &command)
{
    const QString word = groupWord(command);
    // Gathers the sub-command words of the command's group; a single command has none, which leads
    // to the two other messages.
    QStringList subs;
    for (const Command &c : commands())
        if (groupWord(c) == word && !subWord(c).isEmpty())
            subs << subWord(c);
    // For a group, the arguments shown are those of the command passed in, which all its members
    // share.
    if (!subs.isEmpty())
        return usage(QStringLiteral("usage: %1 %2 %3").arg(word, subs.join(QLatin1Char('|')), QLatin1String(command.arguments)));
    if (!*command.arguments)
        return usage(QStringLiteral("%1 takes no arguments").arg(word));
    return usage(QStringLiteral("usage: ") + commandLeft(command));
}

int Runner::run()
{
    // Lower-cased, so "SCAN" runs scan. The command list must hold at least the command word, as
    // at(0) requires.
    const QString word = m_o.command.at(0).toLower();
    m_commandName = word;
    // These refusals come before the table lookup, so they appear even for an unknown command.
    if (word != QLatin1String("watch") && m_o.addresses.size() > 1)
        return usage(QStringLiteral("only watch takes several addresses"));
    if (word != QLatin1String("watch") && m_o.watchOptionsGiven)
        return usage(QStringLiteral("--interval, --duration, --changes and --csv are for watch"));
    // The words after the first one; for a group this still includes the sub-command.
    const int count = int(m_o.command.size()) - 1;
    const Command *first = nullptr;
    for (const Command &c : commands()) {
        if (groupWord(c) != word)
            continue;
        first = first ? first : &c;
        // A one-word entry is a whole command: its count is checked here, and it either runs or
        // reports its usage.
        if (subWord(c).isEmpty()) {
            m_command = &c;
            return countFits(c, count) ? (this->*c.run)() : usage(c);
        }
    }
    if (!first)
        return usage(QStringLiteral("unknown command \"%1\" (try --help)").arg(m_o.command.at(0)));
    // A group: its commands take the same arguments after their sub-command,
    // whose name goes into the JSON output once the count is right.
    if (count < 1 || !countFits(*first, count - 1))
        return usage(*first);
    // Reached only with at least one word after the group's word, so at(1) exists. For "program
    // check f.kprog", count is 2 and the group's first entry is checked against 1.
    const QString sub = m_o.command.at(1).toLower();
    m_commandName = word + QLatin1Char(' ') + sub;
    for (const Command &c : commands()) {
        if (groupWord(c) == word && subWord(c) == sub) {
            m_command = &c;
            return (this->*c.run)();
        }
    }
    // An unknown sub-command gets the group's usage line, which lists the known sub-commands.
    return usage(*first);
}

} // namespace cli
