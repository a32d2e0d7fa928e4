#pragma once

#include <QString>

// Line options the window remembers beside sysini.txt. sysini.txt keeps its
// five lines as other tools read them, so these live in <folder>/kestrune.ini,
// an INI file of the window's own ([line] echoSuppression=true).
struct LineOptions
{
    bool echoSuppression = false;
};

QString lineOptionsPath(const QString &folder);
// The options as saved; all off when the file is missing or unreadable.
LineOptions readLineOptions(const QString &folder);
// Written whole or not at all; false (with the reason in *error) on failure.
bool writeLineOptions(const QString &folder, const LineOptions &options, QString *error = nullptr);
