/*
 * Builds one of two distinguishable contents for either a port settings file or a names file, and
 * writes that content to a path in one atomic step.
 */
#include "stresswriter.h"

#include "core/logic/namesfile.h"
#include "core/serial/portsettings.h"
#include "core/util/wholefile.h"

#include <QStringList>

namespace stresswriter {

QByteArray content(const QString &kind, bool second)
{
    // Any kind other than "settings" gives the names file. The first version of the settings keeps
    // the default boxes.
    if (kind == QLatin1String("settings")) {
        PortBoxes b;
        if (second) {
            b.com = QStringLiteral("COM12");
            b.baud = QStringLiteral("115200");
            b.parity = QStringLiteral("EVEN");
            b.data = QStringLiteral("7");
            b.stop = QStringLiteral("2");
        }
        return formatSettingsFile(b);
    }
    QStringList names;
    for (int i = 0; i < namesfile::kLineCount; ++i)
        names << (second ? QStringLiteral("第二组名称%1水泵").arg(i) : QStringLiteral("name %1").arg(i));
    return namesfile::format(names);
}

bool write(const QString &kind, const QString &path, bool second)
{
    return writeFileAtomically(path, content(kind, second));
}

} // namespace stresswriter
