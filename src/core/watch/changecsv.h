#pragma once

#include "core/watch/changestore.h"

#include <QFile>
#include <QString>

#include <functional>

// The record of changes as CSV (RFC 4180: comma separated, CR LF ends a
// line, a cell holding a comma, a quote or a line break is quoted with its
// quotes doubled). Each line: the time in ISO 8601 with milliseconds and the
// local offset, the signal ("X03"), its name as the window shows it, and the
// new state (1 on, 0 off, "unknown" without an answer).
namespace changecsv {

// Names come from users' files: a cell that begins with = + - or @ gets a
// single quote before it, so that a spreadsheet shows it instead of running
// it as a formula.
QString cell(const QString &text);
QString header();
QString timeText(qint64 ms);
QString stateText(ChangeStore::State state);
// One line, CR LF included.
QString line(qint64 ms, int signal, const QString &name, ChangeStore::State state);

// A signal's name as it is to be written (its caption); empty: the signal's own.
using Names = std::function<QString(int signal)>;

// The whole store, written whole or not at all. false with *error set when
// the file could not be written.
bool exportStore(const ChangeStore &store, const QString &path, const Names &names, QString *error = nullptr);

} // namespace changecsv

// Appends every change to a CSV file as it happens. Each change is one whole
// line written and flushed at once, so a crash loses at most the line being
// written. A new or empty file gets the header first.
class ChangeLog
{
public:
    explicit ChangeLog(changecsv::Names names = {}) : m_names(std::move(names)) {}
    void setNames(changecsv::Names names) { m_names = std::move(names); }

    bool open(const QString &path, QString *error = nullptr);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    // false once a write failed (the disk is full, the file went away).
    bool append(qint64 ms, int signal, ChangeStore::State state);

private:
    QFile m_file;
    changecsv::Names m_names;
};
