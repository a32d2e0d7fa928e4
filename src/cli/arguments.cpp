// The options of kestrune-cli: their table, and argv read into Options.
#include "cli.h"

#include "core/util/numbertext.h"
#include "core/serial/portsettings.h"
#include "core/serial/serialport.h"
#include "core/timing.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// An empty value is rejected. Text that comNumber reads as a port number is rewritten in upper
// case, so "com3" becomes "COM3". Any other text, such as a device path or "COM0", is kept exactly
// as given.
bool takePort(const QString &value, Options *o, QString *error)
{
    if (value.isEmpty()) {
        *error = QStringLiteral("--port takes COMn or a device path");
        return false;
    }
    const int n = comNumber(value);
    o->port = n ? QStringLiteral("COM%1").arg(n) : value;
    return true;
}

// Any integer from 50 to 4000000 is taken, not only the rates in the table's word list. o->baud is
// written before the check, and on failure parseArguments returns false.
bool takeBaud(const QString &value, Options *o, QString *error)
{
    bool ok = false;
    o->baud = value.toInt(&ok);
    if (!ok || o->baud < 50 || o->baud > 4000000) {
        *error = QStringLiteral("--baud takes a baud rate such as 9600");
        return false;
    }
    return true;
}

// The match ignores case. The index of the word picks the letter at the same place in "NEOMS", so
// "Odd" becomes "odd", index 2, and 'O'. openPort later puts this letter into the settings text
// and counts a parity bit for every letter except 'N'.
bool takeParity(const QString &value, Options *o, QString *error)
{
    static const QStringList words{QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd"),
                                   QStringLiteral("mark"), QStringLiteral("space")};
    const int i = int(words.indexOf(value.toLower()));
    if (i < 0) {
        *error = QStringLiteral("--parity takes none, even, odd, mark or space");
        return false;
    }
    o->parity = "NEOMS"[i];
    return true;
}

// The bounds 5 and 8 go to numberFromText, which writes straight into o->dataBits.
bool takeData(const QString &value, Options *o, QString *error)
{
    if (!numberFromText(value, 5, 8, &o->dataBits)) {
        *error = QStringLiteral("--data takes 5 to 8");
        return false;
    }
    return true;
}

// Only the three exact texts are taken. stopBits is a whole count that openPort adds into the bits
// per character, so "1.5" is stored as 2.
bool takeStop(const QString &value, Options *o, QString *error)
{
    if (value == QLatin1String("1")) {
        o->stopBits = 1;
    } else if (value == QLatin1String("1.5") || value == QLatin1String("2")) {
        o->stopBits = 2; // the window rounds 1.5 to 2
    } else {
        *error = QStringLiteral("--stop takes 1, 1.5 or 2");
        return false;
    }
    return true;
}

// The list is cleared first, so it holds only the entries of the value being read. Each
// comma-separated entry is trimmed and must be 0..255. "3, 7,20" gives 3, 7 and 20, while "3,,7"
// fails on the empty entry. Repeated addresses are kept as repeats.
bool takeAddress(const QString &value, Options *o, QString *error)
{
    o->addresses.clear();
    for (const QString &one : value.split(QLatin1Char(','))) {
        int a = 0;
        if (!numberFromText(one.trimmed(), 0, 255, &a)) {
            *error = QStringLiteral("--address takes 0 to 255 (watch: several, as 3,7,20)");
            return false;
        }
        o->addresses << a;
    }
    // split always returns at least one piece, and the loop finished without error, so first() has
    // an entry. The single address is the first one in the list.
    o->address = o->addresses.first();
    return true;
}

// watchOptionsGiven is set before the check, so it is true even when the value is rejected. 0 is
// allowed, and the error text gives it as back to back.
bool takeInterval(const QString &value, Options *o, QString *error)
{
    o->watchOptionsGiven = true;
    if (!numberFromText(value, 0, timing::kLongestWatchInterval, &o->intervalMs)) {
        *error = QStringLiteral("--interval takes milliseconds, 0 to %1 (0: back to back)").arg(timing::kLongestWatchInterval);
        return false;
    }
    return true;
}

// Decimals are allowed, so "0.5" is taken. "0", negative values, text that is not a number and
// values above kLongestWatchDuration are rejected.
bool takeDuration(const QString &value, Options *o, QString *error)
{
    o->watchOptionsGiven = true;
    bool ok = false;
    o->durationS = value.toDouble(&ok);
    if (!ok || o->durationS <= 0 || o->durationS > timing::kLongestWatchDuration) {
        *error = QStringLiteral("--duration takes seconds, more than 0 (decimals allowed)");
        return false;
    }
    return true;
}

// A flag with no value: the value and error parameters are unused, and the chained assignment sets
// both fields to true.
bool takeChanges(const QString &, Options *o, QString *)
{
    o->watchOptionsGiven = o->changes = true;
    return true;
}

// A flag like --changes: it marks the watch options as given and turns on CSV output.
bool takeCsv(const QString &, Options *o, QString *)
{
    o->watchOptionsGiven = o->csv = true;
    return true;
}

// The range runs from 1 to kLongestAnswerTimeout; the error message shows the upper bound, so it
// follows the constant.
bool takeTimeout(const QString &value, Options *o, QString *error)
{
    if (!numberFromText(value, 1, timing::kLongestAnswerTimeout, &o->timeoutMs)) {
        *error = QStringLiteral("--timeout takes milliseconds, 1 to %1").arg(timing::kLongestAnswerTimeout);
        return false;
    }
    return true;
}

// retriesGiven is set only after a valid value, so a command can tell an explicit --retries from
// the default (scan uses 0 unless it was given).
bool takeRetries(const QString &value, Options *o, QString *error)
{
    if (!numberFromText(value, 0, 100, &o->retries)) {
        *error = QStringLiteral("--retries takes 0 to 100");
        return false;
    }
    o->retriesGiven = true;
    return true;
}

// The names field holds comma-separated names, so "h,help" gives "h" and "help". parseArguments
// uses the last of these as the key.
QStringList optionNames(const Option &option)
{
    return QString::fromLatin1(option.names).split(QLatin1Char(','));
}

// The last settings of the window, as it reads them at start.
void takeSavedSettings(Options *o)
{
    // settingsFolder must already be set; parseArguments sets it just before calling this.
    const std::optional<SettingsFileContent> file = readSettingsFile(o->settingsFolder);
    const std::optional<PortSettings> saved = file ? settingsFromFile(*file) : std::nullopt;
    LineSettings ls;
    // If the file is missing, cannot be read, has no port number or has line settings that do not
    // parse, the function returns without touching o. All five fields are then left as they were,
    // so they are taken all together or not at all.
    if (!saved || saved->port < 1 || !parseLineSettings(saved->settingsText(), &ls))
        return;
    // The saved port number becomes the same "COMn" text that takePort produces.
    o->port = QStringLiteral("COM%1").arg(saved->port);
    o->baud = ls.baud;
    o->parity = ls.parity;
    o->dataBits = ls.dataBits;
    o->stopBits = ls.stopBits;
}

// This option is added hidden from help. When it is set, parseArguments reports Show::Completion
// and stops there.
const char kCompletionFlag[] = "bash-completion";

} // namespace

// The table is a function-local static built on the first call. Each entry holds the option names,
// a value name (null for a flag), the help text, the kind of values, an optional word list and a
// take function. parseArguments applies the take functions in table order, after the saved
// settings. Entries with no take function, which includes --echo as well as the four the comment
// names, are read directly by parseArguments.
const QList<Option> &options()
{
    using V = Option::Values;
    // --settings, --json, --help and --version are read by parseArguments itself.
    static const QList<Option> table{
        {"port", "COMn|DEVICE", "port, as in the window (default: the last one in sysini.txt, else COM1)", V::Port,
         nullptr, takePort},
        {"baud", "N", "baud rate (default: sysini.txt, else 9600)", V::Words,
         "1200 2400 4800 9600 19200 38400 57600 115200", takeBaud},
        {"parity", "none|even|odd|mark|space", "", V::Words, "none even odd mark space", takeParity},
        {"data", "5..8", "data bits (default 8)", V::Words, "5 6 7 8", takeData},
        {"stop", "1|1.5|2", "stop bits (default 1; 1.5 is taken as 2, as in the window)", V::Words, "1 1.5 2",
         takeStop},
        {"address", "N", "board address 0..255 (default 33); watch: several, as 3,7,20", V::None, nullptr,
         takeAddress},
        {"timeout", "MS", "wait this long for each answer (default: the frame times + 200 ms)", V::None, nullptr,
         takeTimeout},
        {"retries", "N", "tries after the first one (default 2; scan: 0)", V::None, nullptr, takeRetries},
        {"settings", "DIR", "settings folder holding sysini.txt and ports/ (default: the window's)", V::Directory,
         nullptr, nullptr},
        {"echo", nullptr, "the adapter echoes what it sends: take the echo off what comes back", V::None, nullptr,
         nullptr},
        {"json", nullptr, "one JSON object per result on standard output", V::None, nullptr, nullptr},
        {"interval", "MS", "watch: one cycle this often (default 200; 0: back to back)", V::None, nullptr,
         takeInterval},
        {"duration", "S", "watch: stop after this many seconds (default: at Ctrl+C)", V::None, nullptr, takeDuration},
        {"changes", nullptr, "watch: a line per change of a relay or an input, not per sample", V::None, nullptr,
         takeChanges},
        {"csv", nullptr, "watch: CSV lines on standard output", V::None, nullptr, takeCsv},
        {"h,help", nullptr, "this text", V::None, nullptr, nullptr},
        {"version", nullptr, "the version", V::None, nullptr, nullptr},
    };
    // A reference to the static table is returned, and parseArguments walks it twice: once to
    // register the options, once to apply them.
    return table;
}

// The order of steps matters. First come parse errors, then the show modes, which need no command.
// Then the settings folder is chosen, the window's saved port settings are read and the
// command-line values are laid over them. Last, a command word is required.
bool parseArguments(const QStringList &arguments, Options *o, QString *error)
{
    QCommandLineParser p;
    // With this mode a single dash also starts a long option, so "-port COM2" is read as --port.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option &option : options())
        p.addOption(QCommandLineOption(optionNames(option), QString(), QString::fromLatin1(option.value)));
    QCommandLineOption completion(QString::fromLatin1(kCompletionFlag));
    completion.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(completion);
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    // These are read before the show check, so --json and --echo are recorded even when --help is
    // given.
    o->json = p.isSet(QStringLiteral("json"));
    o->echo = p.isSet(QStringLiteral("echo"));
    // When several are given, help wins over version, and version wins over completion.
    if (p.isSet(QStringLiteral("help")))
        o->show = Options::Show::Help;
    else if (p.isSet(QStringLiteral("version")))
        o->show = Options::Show::Version;
    else if (p.isSet(completion))
        o->show = Options::Show::Completion;
    // Any show mode returns here, before settings are read or a command is required, so "--help"
    // alone succeeds.
    if (o->show != Options::Show::Nothing)
        return true;

    o->settingsFolder = p.isSet(QStringLiteral("settings")) ? p.value(QStringLiteral("settings")) : defaultSettingsFolder();
    // Saved settings are applied before the option loop so command-line values override them. For
    // example, 19200 in the settings file with --baud 9600 on the command line gives 9600.
    takeSavedSettings(o);
    for (const Option &option : options()) {
        // The last name is the long one, such as "help" of "h,help", and it is the key used for
        // isSet and value.
        const QString name = optionNames(option).constLast();
        // The loop stops at the first rejected option, and that option's take function has already
        // filled error.
        if (option.take && p.isSet(name) && !option.take(p.value(name), o, error))
            return false;
    }
    o->command = p.positionalArguments();
    if (o->command.isEmpty()) {
        *error = QStringLiteral("no command given (try --help)");
        return false;
    }
    return true;
}

// The "COM" prefix may be in any case, and the rest must read as an integer from 1 to 255. "com7"
// gives 7 and "COM07" also gives 7. "COM" alone gives 0 because the empty rest fails toInt, and
// "COM256" gives 0 as out of range.
int comNumber(const QString &text)
{
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = text.mid(3).toInt(&ok);
    return ok && n >= 1 && n <= 255 ? n : 0;
}

} // namespace cli
