/*
 * Reads and writes program files. parse refuses data over kMaxBytes, decodes it into lines and
 * checks the header on the first line. Each later line that is neither blank nor a comment goes to
 * readNameLine or readStepLine. Both record what earlier lines gave in one shared Seen, so repeats
 * across lines are caught, and the first failing line ends the parse. format writes the header, a
 * comment, all eight steps and then the given names, in a form parse accepts, and save writes
 * format's bytes with writeFileAtomically. checkRules applies the step rules to a program built
 * elsewhere, and Error::text and textZh turn a Problem into a message.
 */
#include "core/logic/programfile.h"

#include "core/util/wholefile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace programfile {

namespace {

const QLatin1String kHeaderWord("kestrune-program");

// Index 0..7 for "X00".."X07" (letter 'X') or "Y00".."Y07" (letter 'Y'),
// -1 for anything else. Letters are taken in either case.
int ioIndex(const QString &word, QChar letter)
{
    // Only the letter may be in either case, and the middle character must be the digit 0. With
    // letter 'X', "x05" gives 5, while "X08" and "X5" give -1.
    if (word.size() != 3 || word.at(0).toUpper() != letter || word.at(1) != QLatin1Char('0'))
        return -1;
    const QChar d = word.at(2);
    if (d < QLatin1Char('0') || d > QLatin1Char('7'))
        return -1;
    return d.unicode() - '0';
}

// "X03" or "Y03" as a name index 0..15, -1 for anything else.
int nameIndex(const QString &word)
{
    int k = ioIndex(word, QLatin1Char('X'));
    if (k >= 0)
        return k;
    k = ioIndex(word, QLatin1Char('Y'));
    return k >= 0 ? 8 + k : -1;
}

Error err(Problem p, int line, const QString &word = QString(), int other = 0)
{
    Error e;
    e.problem = p;
    e.line = line;
    e.word = word;
    e.other = other;
    return e;
}

// Gives the lowest set bit, or -1 for an empty mask. Callers pass only nonzero overlaps, so an
// overlap of 0b00001100 reports bit 2.
int firstBit(uint8_t mask)
{
    for (int k = 0; k < 8; ++k)
        if (mask & (1u << k))
            return k;
    return -1;
}

// Reads one group of a step line: words[*pos] must be the keyword, then "-"
// or names with the given letter up to the next keyword (or the end).
Error readGroup(const QStringList &words, int *pos, const QString &keyword, const QString &nextKeyword, QChar letter,
                int line, uint8_t *mask)
{
    // Running out of words where a keyword should stand means the whole group is missing, and the
    // keyword itself is the word reported.
    if (*pos >= words.size())
        return err(Problem::MissingGroup, line, keyword);
    // Words are lowercased before comparing, so keyword and nextKeyword must be passed in lower
    // case; any other word here is refused as it stands.
    if (words.at(*pos).toLower() != keyword)
        return err(Problem::UnknownWord, line, words.at(*pos));
    ++*pos;
    *mask = 0;
    bool none = false;
    int count = 0;
    // For the out group nextKeyword is empty, and SkipEmptyParts leaves no empty word, so the loop
    // runs to the end of the line and nothing may follow the out group.
    while (*pos < words.size() && words.at(*pos).toLower() != nextKeyword) {
        const QString &w = words.at(*pos);
        // "-" must stand alone: "- X00", "X00 -" and "- -" are each refused at their second word.
        if (w == QLatin1String("-")) {
            if (count > 0 || none)
                return err(Problem::UnknownWord, line, w);
            none = true;
        } else {
            const int k = ioIndex(w, letter);
            if (k < 0 || none)
                return err(Problem::UnknownWord, line, w);
            // Reported in upper case, so "x01 X01" names X01.
            if (*mask & (1u << k))
                return err(Problem::TwiceInGroup, line, w.toUpper());
            *mask |= uint8_t(1u << k);
        }
        ++count;
        ++*pos;
    }
    // A keyword followed straight by the next one, as in "and or - out -", has no entry and counts
    // as a missing group.
    if (count == 0)
        return err(Problem::MissingGroup, line, keyword);
    return Error();
}

} // namespace

// Steps carry their numbers 1..8 from the start, so a step the file leaves out is still numbered;
// == compares these numbers too.
Program::Program()
{
    for (int i = 0; i < 8; ++i)
        steps[i].stepNo = uint8_t(i + 1);
}

bool Program::operator==(const Program &o) const
{
    for (int i = 0; i < 8; ++i) {
        const LogicStep &a = steps[i], &b = o.steps[i];
        if (a.stepNo != b.stepNo || a.andMask != b.andMask || a.orMask != b.orMask || a.outMask != b.outMask)
            return false;
    }
    // An absent name and a blank one differ: a name line with nothing after "=" gives a name that
    // is present but empty.
    return names == o.names;
}

int Program::nameCount() const
{
    int n = 0;
    for (const auto &name : names)
        n += name.has_value() ? 1 : 0;
    return n;
}

QString Error::text() const
{
    const QString where = line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
    switch (problem) {
    case Problem::None: return QString();
    case Problem::TooLarge: return where + QStringLiteral("the file goes beyond 64 KB");
    case Problem::NotUtf8: return where + QStringLiteral("not UTF-8 text");
    case Problem::NoHeader: return where + QStringLiteral("the first line must be \"kestrune-program %1\"").arg(kVersion);
    case Problem::NewerVersion:
        return where + QStringLiteral("format version %1 is newer than this program reads (%2)").arg(other).arg(kVersion);
    case Problem::UnknownWord: return where + QStringLiteral("unknown word \"%1\"").arg(word);
    case Problem::StepOutOfRange: return where + QStringLiteral("step %1 is outside 1..8").arg(word);
    case Problem::StepTwice: return where + QStringLiteral("step %1 was already given on line %2").arg(word).arg(other);
    case Problem::MissingGroup: return where + QStringLiteral("the step has no \"%1\" group").arg(word);
    case Problem::TwiceInGroup: return where + QStringLiteral("%1 is listed twice in one group").arg(word);
    case Problem::AndAndOr: return where + QStringLiteral("%1 is in both the AND and the OR group").arg(word);
    case Problem::OutputTwice: return where + QStringLiteral("%1 is already an output of step %2").arg(word).arg(other);
    case Problem::NameTwice: return where + QStringLiteral("the name of %1 was already given on line %2").arg(word).arg(other);
    case Problem::NameLineBreak: return where + QStringLiteral("the name of %1 holds a line break").arg(word);
    case Problem::ReadError: return QStringLiteral("cannot read the file: %1").arg(system);
    case Problem::WriteError: return QStringLiteral("cannot write the file: %1").arg(system);
    }
    return QString();
}

QString Error::textZh() const
{
    const QString where = line > 0 ? QStringLiteral("第%1行：").arg(line) : QString();
    switch (problem) {
    case Problem::None: return QString();
    case Problem::TooLarge: return where + QStringLiteral("文件超过64KB");
    case Problem::NotUtf8: return where + QStringLiteral("不是UTF-8文本");
    case Problem::NoHeader: return where + QStringLiteral("应为“kestrune-program %1”").arg(kVersion);
    case Problem::NewerVersion:
        return where + QStringLiteral("格式版本%1高于本程序能读的版本%2").arg(other).arg(kVersion);
    case Problem::UnknownWord: return where + QStringLiteral("无法识别“%1”").arg(word);
    case Problem::StepOutOfRange: return where + QStringLiteral("步号%1超出1-8").arg(word);
    case Problem::StepTwice: return where + QStringLiteral("步号%1已在第%2行给出").arg(word).arg(other);
    case Problem::MissingGroup: return where + QStringLiteral("缺少“%1”组").arg(word);
    case Problem::TwiceInGroup: return where + QStringLiteral("%1在同一组中出现两次").arg(word);
    case Problem::AndAndOr: return where + QStringLiteral("%1同时在“输入和”与“输入或者”中").arg(word);
    case Problem::OutputTwice: return where + QStringLiteral("%1已是第%2步的输出").arg(word).arg(other);
    case Problem::NameTwice: return where + QStringLiteral("%1的名称已在第%2行给出").arg(word).arg(other);
    case Problem::NameLineBreak: return where + QStringLiteral("%1的名称含有换行").arg(word);
    case Problem::ReadError: return QStringLiteral("无法读取文件：%1").arg(system);
    case Problem::WriteError: return QStringLiteral("无法写入文件：%1").arg(system);
    }
    return QString();
}

namespace {

// What the lines read so far have given: where each step and name was
// given, and which step drives each output.
struct Seen
{
    // Zero means not yet given, which works because file lines and steps both start at 1. The
    // stored values are the other line or step that the StepTwice, OutputTwice and NameTwice
    // messages name.
    std::array<int, 8> stepLine{};   // line where each step was given
    std::array<int, 8> outputStep{}; // step (1..8) that drives each output
    std::array<int, 16> nameLine{};
};

// The file's lines without their ends, each decoded from UTF-8 (a byte
// order mark at the start skipped).
Error decodeLines(const QByteArray &bytes, QStringList *lines)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);

    // LF never occurs inside a UTF-8 sequence, so the lines can be cut first
    // and each decoded on its own, which gives the line of a bad byte.
    QList<QByteArray> raw = data.split('\n');
    // A final LF leaves an empty last piece, and dropping just that one keeps the count equal to
    // the text lines. Empty data gives no lines at all, so readHeader sees an empty first line and
    // reports NoHeader.
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray b = raw.at(i);
        if (b.endsWith('\r'))
            b.chop(1);
        // A fresh stateless decoder for each line keeps an error from carrying into the next line
        // and lets the failing line be reported, 1-based.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(b);
        if (utf8.hasError())
            return err(Problem::NotUtf8, i + 1);
        *lines << text;
    }
    return Error();
}

// "kestrune-program N" with N from 1 to kVersion.
Error readHeader(const QString &first)
{
    // Only spaces separate the words, and runs of them are skipped. "kestrune-program 1 x" (three
    // words) and "kestrune-program 0" (below 1) are NoHeader; "kestrune-program 2" is NewerVersion
    // with 2 in other.
    const QStringList header = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool versionOk = false;
    const int version = header.value(1).toInt(&versionOk);
    if (header.size() != 2 || header.at(0) != kHeaderWord || !versionOk || version < 1)
        return err(Problem::NoHeader, 1);
    if (version > kVersion)
        return err(Problem::NewerVersion, 1, QString(), version);
    return Error();
}

// name X00 = the rest of the line, verbatim after one space
Error readNameLine(const QString &text, const QString &trimmed, int line, Seen *seen, Program *p)
{
    // Matches leading space, the keyword in any case, at least one space, a name word without
    // space or "=", optional space, "=", then the rest of the line as capture 2. It is static, so
    // it is built once.
    static const QRegularExpression re(QStringLiteral("^\\s*name\\s+([^\\s=]+)\\s*=(.*)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        // No "=": the word where it should stand is the one refused.
        const QStringList w = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Picks the word to blame. It takes the second word when there are fewer than two words or
        // the second is not an I/O name, otherwise the third, and falls back to the first when
        // that word is missing. "name X00 Pump" blames "Pump", "name Q1" blames "Q1", and a bare
        // "name" blames "name".
        const QString bad = w.size() < 2 || nameIndex(w.at(1)) < 0 ? w.value(1, w.at(0)) : w.value(2, w.at(0));
        return err(Problem::UnknownWord, line, bad);
    }
    const int k = nameIndex(m.captured(1));
    if (k < 0)
        return err(Problem::UnknownWord, line, m.captured(1));
    if (seen->nameLine[k])
        return err(Problem::NameTwice, line, ioName(k), seen->nameLine[k]);
    QString value = m.captured(2);
    // Exactly one space is dropped, the one format writes after "=". "=  Pump" keeps " Pump", and
    // "=Pump" gives "Pump".
    if (value.startsWith(QLatin1Char(' ')))
        value.remove(0, 1);
    // A CR inside the line (its end's CR is already gone) would end the
    // name's line in the file written from it.
    if (value.contains(QLatin1Char('\r')))
        return err(Problem::NameLineBreak, line, ioName(k));
    p->names[k] = value;
    seen->nameLine[k] = line;
    return Error();
}

// step N and X.. or X.. out Y.. (a "#" starts a comment)
Error readStepLine(const QString &text, int line, Seen *seen, Program *p)
{
    QString body = text;
    const int hash = body.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        body.truncate(hash);
    // simplified turns tabs and runs of whitespace into single spaces, so any whitespace separates
    // the words of a step line.
    const QStringList words = body.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return err(Problem::MissingGroup, line, QStringLiteral("and"));
    bool numberOk = false;
    const int s = words.at(1).toInt(&numberOk);
    if (!numberOk)
        return err(Problem::UnknownWord, line, words.at(1));
    if (s < 1 || s > 8)
        return err(Problem::StepOutOfRange, line, words.at(1));
    if (seen->stepLine[s - 1])
        return err(Problem::StepTwice, line, QString::number(s), seen->stepLine[s - 1]);
    LogicStep step;
    step.stepNo = uint8_t(s);
    // Words 0 and 1 are "step" and its number. The groups must follow in the order and, or, out,
    // so "step 1 or - and - out -" is refused at "or".
    int pos = 2;
    Error e = readGroup(words, &pos, QStringLiteral("and"), QStringLiteral("or"), QLatin1Char('X'), line, &step.andMask);
    if (!e)
        e = readGroup(words, &pos, QStringLiteral("or"), QStringLiteral("out"), QLatin1Char('X'), line, &step.orMask);
    if (!e)
        e = readGroup(words, &pos, QStringLiteral("out"), QString(), QLatin1Char('Y'), line, &step.outMask);
    if (e)
        return e;
    // An input in both groups is named by its lowest such bit: "and X00 X02" with "or X02" gives
    // both = 0b100, reported as X02.
    if (const uint8_t both = step.andMask & step.orMask)
        return err(Problem::AndAndOr, line, ioName(firstBit(both)));
    for (int k = 0; k < 8; ++k) {
        if (!(step.outMask & (1u << k)))
            continue;
        // Each output belongs to the first step that drives it. Outputs are names 8..15, so output
        // 1 is reported as Y01, with the earlier step in other.
        if (seen->outputStep[k])
            return err(Problem::OutputTwice, line, ioName(8 + k), seen->outputStep[k]);
        seen->outputStep[k] = s;
    }
    seen->stepLine[s - 1] = line;
    p->steps[s - 1] = step;
    return Error();
}

} // namespace

Result parse(const QByteArray &bytes)
{
    Result r;
    if (bytes.size() > kMaxBytes) {
        r.error = err(Problem::TooLarge, int(bytes.left(kMaxBytes).count('\n')) + 1);
        return r;
    }
    QStringList lines;
    if ((r.error = decodeLines(bytes, &lines)) || (r.error = readHeader(lines.value(0))))
        return r;

    Seen seen;
    for (int i = 1; i < lines.size(); ++i) {
        const int line = i + 1;
        const QString &text = lines.at(i);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // Only spaces end the keyword here, and it matches in any case; a tab after it makes the
        // whole run the unknown word.
        const QString first = trimmed.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (first.toLower() == QLatin1String("name"))
            r.error = readNameLine(text, trimmed, line, &seen, &r.program);
        else if (first.toLower() == QLatin1String("step"))
            r.error = readStepLine(text, line, &seen, &r.program);
        else
            r.error = err(Problem::UnknownWord, line, first);
        // The first error ends the parse, and r.program keeps what the lines before it gave.
        if (r.error)
            return r;
    }
    return r;
}

Result load(const QString &path)
{
    Result r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.error.problem = Problem::ReadError;
        r.error.system = f.errorString();
        return r;
    }
    // Reading one byte past the limit is enough for parse to report TooLarge without reading the
    // rest of a larger file.
    const QByteArray bytes = f.read(kMaxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        r.error.problem = Problem::ReadError;
        r.error.system = f.errorString();
        return r;
    }
    return parse(bytes);
}

// Applies the same two rules as readStepLine, over the steps in array order and with no line (0).
// A shared output is reported with its first step, numbered i + 1. Step numbers and names are not
// checked.
Error checkRules(const Program &program)
{
    std::array<int, 8> outputStep{};
    for (int i = 0; i < 8; ++i) {
        const LogicStep &s = program.steps[i];
        if (const uint8_t both = s.andMask & s.orMask)
            return err(Problem::AndAndOr, 0, ioName(firstBit(both)));
        for (int k = 0; k < 8; ++k) {
            if (!(s.outMask & (1u << k)))
                continue;
            if (outputStep[k])
                return err(Problem::OutputTwice, 0, ioName(8 + k), outputStep[k]);
            outputStep[k] = i + 1;
        }
    }
    return Error();
}

Error format(const Program &program, QByteArray *out)
{
    QString text = QStringLiteral("%1 %2\n").arg(kHeaderWord).arg(kVersion);
    text += QStringLiteral("# Kestrune logic program. Per step: the AND inputs, the OR inputs and the\n"
                           "# outputs it drives (- for none). Names, when given, become the captions.\n");
    // Writes all eight steps, given or not, in array order with their stored numbers. and 0b11, or
    // 0, out 0b1 gives "step 1  and X00 X01  or -  out Y00", and maskWords writes "-" for an empty
    // mask, as readGroup expects.
    for (const LogicStep &s : program.steps) {
        text += QStringLiteral("step %1  and %2  or %3  out %4\n")
                    .arg(s.stepNo)
                    .arg(maskWords(s.andMask, QLatin1Char('X')), maskWords(s.orMask, QLatin1Char('X')),
                         maskWords(s.outMask, QLatin1Char('Y')));
    }
    bool first = true;
    for (int k = 0; k < 16; ++k) {
        const auto &name = program.names[k];
        if (!name)
            continue;
        // Either break would split the name's line, and parse could not read it back.
        if (name->contains(QLatin1Char('\n')) || name->contains(QLatin1Char('\r')))
            return err(Problem::NameLineBreak, 0, ioName(k));
        if (first)
            text += QLatin1Char('\n');
        first = false;
        // The multi-argument arg fills both places in one pass, so a "%1" inside a name stays as
        // written. readNameLine removes exactly the one space after "=", so a name that starts
        // with a space reads back unchanged.
        text += name->isEmpty() ? QStringLiteral("name %1 =\n").arg(ioName(k))
                                : QStringLiteral("name %1 = %2\n").arg(ioName(k), *name);
    }
    const QByteArray bytes = text.toUtf8();
    // Never a file that reading refuses.
    if (bytes.size() > kMaxBytes)
        return err(Problem::TooLarge, 0);
    *out = bytes;
    return Error();
}

Error save(const QString &path, const Program &program)
{
    QByteArray bytes;
    if (Error e = format(program, &bytes))
        return e;
    Error e;
    if (!writeFileAtomically(path, bytes, &e.system)) {
        e.problem = Problem::WriteError;
        return e;
    }
    return Error();
}

} // namespace programfile
