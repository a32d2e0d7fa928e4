// The command line's tables of options and commands, and what is made from
// them or must follow them: the help text, the README's command table, the
// manual page's command list and the bash completion script.
#include "cli.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Reads a file under KESTRUNE_SOURCE_DIR; a file that cannot be opened fails the test and yields
// an empty string, so the comparison after it fails too.
QString sourceFile(const char *path)
{
    QFile f(QStringLiteral(KESTRUNE_SOURCE_DIR "/") + QLatin1String(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(f.readAll());
}

// "scan [FROM [TO]]" for every command of the table, in its order.
QStringList tableCommands()
{
    QStringList out;
    for (const cli::Command &c : cli::commands())
        out << (QLatin1String(c.name) + QLatin1Char(' ') + QLatin1String(c.arguments)).trimmed();
    return out;
}

} // namespace

// The help text is compared whole, as std::string so that a failure prints both texts; any edit to
// an option or a command shows up here.
TEST(CliTables, HelpTextIsTheOneScriptsAndUsersKnow)
{
    EXPECT_EQ(cli::helpText().toStdString(),
              "Usage: kestrune-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
              "Talks to the Kestrune relay board (MODBUS RTU over RS-485) without the window.\n"
              "\n"
              "Options:\n"
              "  --port COMn|DEVICE   port, as in the window (default: the last one in sysini.txt, else COM1)\n"
              "  --baud N             baud rate (default: sysini.txt, else 9600)\n"
              "  --parity none|even|odd|mark|space\n"
              "  --data 5..8          data bits (default 8)\n"
              "  --stop 1|1.5|2       stop bits (default 1; 1.5 is taken as 2, as in the window)\n"
              "  --address N          board address 0..255 (default 33); watch: several, as 3,7,20\n"
              "  --timeout MS         wait this long for each answer (default: the frame times + 200 ms)\n"
              "  --retries N          tries after the first one (default 2; scan: 0)\n"
              "  --settings DIR       settings folder holding sysini.txt and ports/ (default: the window's)\n"
              "  --echo               the adapter echoes what it sends: take the echo off what comes back\n"
              "  --json               one JSON object per result on standard output\n"
              "  --interval MS        watch: one cycle this often (default 200; 0: back to back)\n"
              "  --duration S         watch: stop after this many seconds (default: at Ctrl+C)\n"
              "  --changes            watch: a line per change of a relay or an input, not per sample\n"
              "  --csv                watch: CSV lines on standard output\n"
              "  -h, --help           this text\n"
              "  --version            the version\n"
              "\n"
              "Commands:\n"
              "  ports                      COM1..COM15 and the device each stands for\n"
              "  search                     broadcast search; prints the address that answers\n"
              "  scan [FROM [TO]]           reads the relays at every address (default 1..247);\n"
              "                             lists the boards that answer\n"
              "  status                     relays and inputs\n"
              "  relays on|off|BYTE|Yk=on|Yk=off ...\n"
              "                             writes the relays; Yk=... reads, changes and writes\n"
              "  address NEW                sets the address (broadcast, as the window's button),\n"
              "                             then checks that NEW answers\n"
              "  reset                      resets the board (relays off)\n"
              "  report on|off              switches the board's input reports\n"
              "  program check FILE         validates a program file (.kprog)\n"
              "  program show FILE          prints a program file\n"
              "  program download FILE      writes the eight steps, each confirmed, 250 ms apart\n"
              "  monitor                    prints every frame on the line until interrupted\n"
              "  watch                      polls the relays and inputs of each --address in\n"
              "                             turn; a line per sample or change\n"
              "\n"
              "Exit status: 0 done, 1 no answer, 2 usage error or bad program file,\n"
              "3 the port cannot be opened or was lost, 4 a wrong answer (CRC, exception, bad echo).\n"
              "Messages go to standard error.\n");
}

TEST(CliTables, TheReadmeListsEveryCommandOnceInTableOrder)
{
    const QString readme = sourceFile("README.md");
    // The table is found by its header row; its rows are then checked in order, not just for
    // presence.
    const qsizetype start = readme.indexOf(QStringLiteral("| Command | What it does |"));
    ASSERT_GE(start, 0);
    QStringList listed;
    // The first cell of each row must be a command in backquotes, and its text is captured.
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|"));
    // mid(2) skips the header row and the separator row under it; the first line not starting with
    // '|' ends the table.
    for (const QString &line : readme.mid(start).split(QLatin1Char('\n')).mid(2)) {
        if (!line.startsWith(QLatin1Char('|')))
            break;
        const QRegularExpressionMatch m = row.match(line);
        // A row that does not match still adds an empty entry, so the lists differ as well.
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        // Markdown escapes a pipe inside a table cell, so a cell reading relays on\|off\|BYTE...
        // is read back with plain pipes.
        listed << m.captured(1).replace(QStringLiteral("\\|"), QStringLiteral("|"));
    }
    EXPECT_EQ(listed, tableCommands());
}

TEST(CliTables, TheManualPageListsEveryCommandOnceInTableOrder)
{
    const QString page = sourceFile("packaging/man/kestrune-cli.1");
    // Searching with the newlines around it finds the heading line itself, not the same words
    // elsewhere in the page.
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH COMMANDS\n"));
    ASSERT_GE(start, 0);
    // mid(start + 1) drops the leading newline; section() keeps everything before the next .SH
    // heading, so entries of later sections are not counted.
    const QString section = page.mid(start + 1).section(QStringLiteral("\n.SH "), 0, 0);
    // The line after each .TP names the command: roff's fonts and quotes go.
    QStringList listed;
    const QStringList lines = section.split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String(".TP"))
            continue;
        QString name = lines[i + 1];
        // Removes a leading .B or .BR macro, the font escapes \fB, \fI and \fR, and double quotes:
        // for example, \fBreport\fR on|off becomes report on|off.
        name.remove(QRegularExpression(QStringLiteral("^\\.BR? |\\\\f[BIR]|\"")));
        // roff writes a hyphen as \-; simplified() then folds the runs of spaces left by the
        // removals into one.
        listed << name.replace(QStringLiteral("\\-"), QStringLiteral("-")).simplified();
    }
    EXPECT_EQ(listed, tableCommands());
}

TEST(CliTables, ThePackagedCompletionIsTheOneTheTableMakes)
{
    // The packaged script is compared with what the table generates now, so a new command or word
    // fails here until the file is made again.
    EXPECT_EQ(sourceFile("packaging/bash-completion/kestrune-cli").toStdString(), cli::bashCompletion().toStdString())
        << "make it again: build/kestrune-cli --bash-completion > packaging/bash-completion/kestrune-cli";
}

TEST(CliTables, CompletionOffersOptionsCommandsAndTheirWords)
{
    struct Case
    {
        QStringList words; // the command line, the word being completed last
        QString offered;   // COMPREPLY, one per line
    };
    // The last word is the one being completed, and an empty one stands for a fresh word; an empty
    // offer means the position takes free text or nothing.
    const Case cases[] = {
        {{"pro"}, "program"},
        {{"re"}, "relays\nreset\nreport"},
        {{"--js"}, "--json"},
        {{"--parity", ""}, "none\neven\nodd\nmark\nspace"},
        {{"--port", "COM1"}, "COM1\nCOM10\nCOM11\nCOM12\nCOM13\nCOM14\nCOM15"},
        {{"--port", "COM2", "--baud", "9600", "st"}, "status"},
        {{"program", ""}, "check\nshow\ndownload"},
        {{"relays", "on", "o"}, "on\noff"},
        {{"report", ""}, "on\noff"},
        {{"report", "on", ""}, ""},
        {{"scan", ""}, ""},
        {{"--address", ""}, ""},
    };
    const QString script = QString::fromUtf8(cli::bashCompletion().toUtf8());
    for (const Case &c : cases) {
        // COMP_WORDS starts with the program name, so words.size() is the index of the last word:
        // for {"--parity", ""}, COMP_CWORD=2 points at ''.
        QStringList quoted{QStringLiteral("kestrune-cli")};
        for (const QString &w : c.words)
            quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
        QProcess bash;
        // --norc and --noprofile keep the user's startup files from changing what bash offers.
        bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")});
        // The script is fed to bash's standard input, then the completion function runs and each
        // COMPREPLY entry is printed on its own line.
        bash.write((script + QStringLiteral("\nCOMP_WORDS=(%1); COMP_CWORD=%2; _kestrune_cli\n"
                                            "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                                 .arg(quoted.join(QLatin1Char(' ')))
                                 .arg(c.words.size()))
                       .toUtf8());
        bash.closeWriteChannel();
        ASSERT_TRUE(bash.waitForFinished(30000));
        // With COMPREPLY empty, printf still prints one empty line, which trimmed() turns into the
        // "" that some cases expect.
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), c.offered)
            << c.words.join(QLatin1Char(' ')).toStdString();
    }
}
