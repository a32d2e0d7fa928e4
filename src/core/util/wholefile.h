#pragma once

#include <QByteArray>
#include <QString>

// Writes the file whole or not at all: the bytes go to a temporary file beside
// it, which then replaces the file in one rename. A failed write leaves the old
// file as it was. False (with the system's reason in *error) on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);
