/*
 * Owns the device status window and the DeviceState it shows: deviceState() creates the state on
 * first use, so answers applied before any window opens are kept. The window's close, reported
 * through the link's closed callback, drops both and remembers where the window stood.
 */
#include "ui/status/statuswindowhost.h"

#include "core/board/devicestate.h"

StatusWindowHost::StatusWindowHost(QWidget *host, StatusLink link) : QObject(host), m_host(host), m_link(std::move(link))
{
    setObjectName(QStringLiteral("statusWindowHost"));
    // Set before any window exists, so every devicestatus made from this link reports its closing
    // here.
    m_link.closed = [this](devicestatus *w) { DeviceStatusClosed(w); };
}

StatusWindowHost::~StatusWindowHost()
{
    // The window goes before its state.
    delete m_window.data();
}

DeviceState &StatusWindowHost::deviceState()
{
    if (!m_state)
        m_state = std::make_unique<DeviceState>();
    return *m_state;
}

void StatusWindowHost::ApplyRelayState(uint8_t relays)
{
    deviceState().applyRelayState(relays);
}

void StatusWindowHost::ApplyInputState(uint8_t inputs)
{
    deviceState().applyInputState(inputs);
}

devicestatus *StatusWindowHost::ShowDeviceStatus()
{
    if (devicestatus *open = statusWindow()) {
        open->show();
        open->raise();
        return open;
    }
    auto *win = new devicestatus(m_host, &deviceState(), m_link);
    m_window = win;
    if (m_statusPos)
        win->move(*m_statusPos);
    win->show();
    return win;
}

void StatusWindowHost::DeviceStatusClosed(devicestatus *window)
{
    // A close from a window other than the current one is ignored, so a stale report cannot drop
    // the state of the window that replaced it.
    if (window != statusWindow())
        return;
    m_statusPos = window->pos();
    m_window = nullptr;
    m_state.reset();
}
