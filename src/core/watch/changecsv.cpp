/*
 * Turns change records into CSV text: cell escapes a name, timeText and stateText give the other
 * columns, and line joins them. exportStore writes a whole ChangeStore through QSaveFile,
 * committed only at the end. ChangeLog instead appends one line to an open QFile per change. Both
 * use the same header and line, so an exported file and a live log read alike.
 */
#include "core/watch/changecsv.h"

#include <QDateTime>
#include <QSaveFile>

namespace changecsv {

QString cell(const QString &text)
{
    QString out = text;
    // The formula guard comes before quoting, so the name =1,2 becomes '=1,2 and then, holding a
    // comma, is quoted whole as "'=1,2".
    if (!out.isEmpty() && QStringLiteral("=+-@").contains(out.front()))
        out.prepend(QLatin1Char('\''));
    if (out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"')) || out.contains(QLatin1Char('\n'))
        || out.contains(QLatin1Char('\r'))) {
        // Quotes are doubled before wrapping: a"b becomes "a""b".
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

QString header() { return QStringLiteral("time,signal,name,state\r\n"); }

QString timeText(qint64 ms)
{
    // The offset is the local one at that moment, so times on either side of a daylight-saving
    // change each carry their own offset.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // With an explicit offset the text names it ("+08:00"), so the time reads
    // the same wherever the file is opened.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString stateText(ChangeStore::State state)
{
    switch (state) {
    case ChangeStore::On:
        return QStringLiteral("1");
    case ChangeStore::Off:
        return QStringLiteral("0");
    case ChangeStore::Unknown:
        // Unknown falls through to the text after the switch, as any value outside the enum would.
        break;
    }
    return QStringLiteral("unknown");
}

QString line(qint64 ms, int signal, const QString &name, ChangeStore::State state)
{
    const QString sig = ChangeStore::signalName(signal);
    // An empty name falls back to the signal's own. For example, signal 3 with no name writes Y03
    // in both the signal and name columns.
    return timeText(ms) + QLatin1Char(',') + sig + QLatin1Char(',') + cell(name.isEmpty() ? sig : name)
        + QLatin1Char(',') + stateText(state) + QStringLiteral("\r\n");
}

bool exportStore(const ChangeStore &store, const QString &path, const Names &names, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Names are asked for once per signal, not once per entry, so a large store calls names
    // exactly kSignals times.
    QString nameOf[ChangeStore::kSignals];
    for (int s = 0; s < ChangeStore::kSignals; ++s)
        nameOf[s] = names ? names(s) : QString();
    file.write(header().toUtf8());
    for (const ChangeStore::Entry &e : store.all())
        file.write(line(e.ms, e.signal, nameOf[e.signal], e.state).toUtf8());
    // The target is replaced only here; until then a file already at path keeps its old contents.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace changecsv

bool ChangeLog::open(const QString &path, QString *error)
{
    // Closing first lets open() switch files. A path that fails to open leaves the log closed.
    m_file.close();
    m_file.setFileName(path);
    // Append mode keeps earlier lines when the same file is opened again.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    // Only an empty file gets the header, so reopening an existing log does not repeat it in the
    // middle.
    if (m_file.size() == 0) {
        m_file.write(changecsv::header().toUtf8());
        m_file.flush();
    }
    return true;
}

bool ChangeLog::append(qint64 ms, int signal, ChangeStore::State state)
{
    if (!m_file.isOpen())
        return false;
    const QByteArray bytes = changecsv::line(ms, signal, m_names ? m_names(signal) : QString(), state).toUtf8();
    // One write of the whole line, then straight to the system.
    return m_file.write(bytes) == bytes.size() && m_file.flush();
}
