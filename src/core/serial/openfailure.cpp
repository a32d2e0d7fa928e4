/*
 * Turns a failed port opening into a kind, an English message and hint, and one Chinese advice
 * sentence. explainOpenFailure checks its cases in a fixed order. A device that is a network
 * address goes to a table keyed by NetworkLine::reasonFor's exact texts. Next comes a port that
 * resolved to nothing, then a reported denial, and then the device file's existence and access
 * rights, which decide between no-device, permission, busy and other. Outside network addresses, a
 * reason mentioning a lock always ends as busy.
 */
#include "core/serial/openfailure.h"

#include "core/serial/networkline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {
// A device server that could not be reached or let the tool go: the reason
// comes from NetworkLine::reasonFor.
OpenFailure explainNetworkFailure(const QString &what, const QString &reason)
{
    // Each row pairs one exact reason text with its own hint and advice.
    struct Row
    {
        const char *reason;
        const char *hint;
        const char *advice; // %1 the port and its address
    };
    static const Row rows[] = {
        {"connection refused", "is the device server running and is this its port? (ser2net: check its accepter line)",
         "%1拒绝连接：请检查设备服务器是否运行、端口号是否正确"},
        {"host not found", "check the host name in the address (ports/COMn or --port)",
         "找不到%1的主机：请检查地址中的主机名"},
        {"no route to host", "check the network cable and the device server's address",
         "无法到达%1：请检查网线和设备服务器的地址"},
        {"the server closed the connection",
         "another client may hold the line (a device server takes one at a time); close it and try again",
         "%1断开了连接：可能另有程序占用该串口服务器，请关闭后重试"},
        {"the server does not answer", "check that the device server is on and reachable (ping it)",
         "%1没有响应：请检查设备服务器是否通电、网络是否连通"},
        {"the server does not answer the COM port negotiation",
         "is this the device server's RFC 2217 port? a raw TCP port is named tcp:// (ser2net: telnet(rfc2217) "
         "on the accepter line)",
         "%1不回应串口参数协商（RFC 2217）：请确认这是设备服务器的RFC 2217端口，原始TCP端口请用tcp://"},
    };
    OpenFailure f;
    f.kind = QStringLiteral("network");
    // These general texts stay whenever no row matches, such as for a "network error: ..." reason.
    f.message = QStringLiteral("cannot reach %1: %2").arg(what, reason);
    f.hint = QStringLiteral("check the device server and the network");
    f.advice = QStringLiteral("无法连接%1（%2）：请检查设备服务器和网络").arg(what, reason);
    for (const Row &r : rows)
        if (reason == QLatin1String(r.reason)) {
            f.hint = QString::fromLatin1(r.hint);
            // A row's advice takes only the port, so its wording replaces the raw reason text.
            f.advice = QString::fromUtf8(r.advice).arg(what);
        }
    return f;
}
} // namespace

OpenFailure explainOpenFailure(const QString &portName, const QString &device, const QString &reason,
                               const QString &settingsFolder)
{
    OpenFailure f;
    // For port COM3 resolved to /dev/ttyUSB0 this gives "COM3 (/dev/ttyUSB0)". An empty device, or
    // one equal to the port name, leaves just "COM3".
    const QString what = device.isEmpty() || device == portName ? portName
                                                                : QStringLiteral("%1 (%2)").arg(portName, device);
    // Appended to the advice sentences; empty when there is no reason, so nothing is added.
    const QString why = reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason);
    // Checked before any text matching, so a network reason never reads as busy or as a permission
    // fault.
    if (isNetworkAddress(device))
        return explainNetworkFailure(what, reason);
    // Qt's locking failure also says "permission denied", so a lock is tested first and excludes
    // saysDenied.
    const bool locked = reason.contains(QLatin1String("lock"), Qt::CaseInsensitive);
    const bool saysDenied = !locked && reason.contains(QLatin1String("ermission denied"), Qt::CaseInsensitive);
    // Shared by the denial the system reported and the denial found by checking access below.
    const auto permission = [&] {
        f.kind = QStringLiteral("permission");
        f.message = QStringLiteral("cannot open %1: permission denied (%2)").arg(what, reason);
        f.hint = QStringLiteral("your user must be in the dialout group: sudo usermod -aG dialout \"$USER\", "
                                "then log out and in again");
        f.advice = QStringLiteral("无权打开%1%2：请把用户加入dialout组（sudo usermod -aG dialout $USER），"
                                  "然后重新登录")
                       .arg(what, why);
    };
    // Nothing resolved, so there is no file to inspect. A symlink under ports/ still shows which
    // target is gone, because the resolver gives no device for a dangling link.
    if (device.isEmpty() && !saysDenied && !locked) {
        f.kind = QStringLiteral("no-device");
        const QString link = QDir(settingsFolder).filePath(QStringLiteral("ports/") + portName);
        const QFileInfo li(link);
        if (li.isSymLink()) {
            f.message = QStringLiteral("cannot open %1: its link %2 points to %3, which does not exist")
                            .arg(portName, link, li.symLinkTarget());
            f.hint = QStringLiteral("plug the adapter in, or correct the link");
            f.advice = QStringLiteral("%1的链接%2指向的%3不存在：请插上串口适配器，或改正链接")
                           .arg(portName, link, li.symLinkTarget());
        } else {
            f.message = QStringLiteral("cannot open %1: there is no such port").arg(portName);
            f.hint = QStringLiteral("see which devices COM1..COM15 stand for with: kestrune-cli ports");
            f.advice = QStringLiteral("没有%1这个设备%2：请插上串口适配器（kestrune-cli ports 列出各串口）")
                           .arg(portName, why);
        }
        return f;
    }
    if (saysDenied) {
        permission();
        return f;
    }
    // access() needs the path in the local file-name encoding.
    const QByteArray path = QFile::encodeName(device);
    const bool exists = QFileInfo::exists(device);
    // errno is read only after access() failed, and EACCES alone counts as missing rights, never a
    // lock.
    const bool denied = exists && ::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES && !locked;
    if (!exists && !locked) {
        f.kind = QStringLiteral("no-device");
        f.message = QStringLiteral("cannot open %1: no such device (%2)").arg(what, reason);
        f.hint = QStringLiteral("is the adapter plugged in? see: kestrune-cli ports");
        f.advice = QStringLiteral("%1不存在%2：请检查串口适配器是否插好").arg(what, why);
    } else if (denied) {
        permission();
    } else if (locked || reason.contains(QLatin1String("busy"), Qt::CaseInsensitive)
               || reason.contains(QLatin1String("in use"), Qt::CaseInsensitive)) {
        f.kind = QStringLiteral("busy");
        f.message = QStringLiteral("cannot open %1: it is busy (%2)").arg(what, reason);
        f.hint = QStringLiteral("another program holds the port; close it and try again");
        f.advice = QStringLiteral("%1被其他程序占用%2：请关闭占用串口的程序后重试").arg(what, why);
    } else {
        // Anything else keeps the system's reason in both the message and the advice.
        f.kind = QStringLiteral("other");
        f.message = QStringLiteral("cannot open %1: %2").arg(what, reason);
        f.hint = QStringLiteral("check the device and the line settings");
        f.advice = QStringLiteral("无法打开%1%2：请检查设备和串口设置").arg(what, why);
    }
    return f;
}
