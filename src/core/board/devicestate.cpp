/*
 * Holds the status window's lamps and check boxes and folds relay and input answers into them,
 * emitting changed() on edits and on answers that alter something. An edit to a relay box sets its
 * bit in m_unsentChecks. While keeping is on, applyRelayState skips those bits, so a poll does not
 * overwrite an edit that has not been sent yet. The mask is cleared by relayChecksSent,
 * setAllRelayChecks, or turning keeping off.
 */
#include "core/board/devicestate.h"

bool DeviceState::lamp(int i) const
{
    // For example, lamp 13 falls in the input range and reads m_inputLamps[3]. Indices 8 and 9 lie
    // between the ranges and read as dark.
    if (i >= kRelayLampBase && i < kRelayLampBase + 8)
        return m_relayLamps[std::size_t(i - kRelayLampBase)];
    if (i >= kInputLampBase && i < kInputLampBase + 8)
        return m_inputLamps[std::size_t(i - kInputLampBase)];
    return false;
}

void DeviceState::setLamp(int i, bool on)
{
    if (i >= kRelayLampBase && i < kRelayLampBase + 8)
        m_relayLamps[std::size_t(i - kRelayLampBase)] = on;
    else if (i >= kInputLampBase && i < kInputLampBase + 8)
        m_inputLamps[std::size_t(i - kInputLampBase)] = on;
    else
        return;
    emit changed();
}

void DeviceState::setRelayCheck(int k, bool ticked)
{
    if (k < 0 || k >= 8)
        return;
    m_relayChecks[std::size_t(k)] = ticked;
    // For example, k = 2 sets bit 0x04 in the unsent mask.
    m_unsentChecks = uint8_t(m_unsentChecks | (1u << k));
    emit changed();
}

void DeviceState::setAllRelayChecks(bool ticked)
{
    m_relayChecks.fill(ticked);
    // Ticking every box at once clears the mask, so answers drive the boxes again.
    m_unsentChecks = 0;
    emit changed();
}

void DeviceState::setCheck1(bool ticked)
{
    m_check1 = ticked;
    emit changed();
}

uint8_t DeviceState::relayCheckMask() const
{
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) {
        if (m_relayChecks[std::size_t(k)])
            r = uint8_t(r | (1u << k));
    }
    return r;
}

void DeviceState::applyRelayState(uint8_t relays)
{
    // These copies exist only to tell afterwards whether the answer altered anything.
    const auto lamps = m_relayLamps;
    const auto checks = m_relayChecks;
    for (int k = 7; k >= 0; --k) {
        const bool on = (relays >> k) & 1u;
        m_relayLamps[std::size_t(k)] = on;
        // For example, with keeping on and an unsent mask of 0x04, lamp 2 follows bit 2 but box 2
        // keeps the user's tick.
        if (!m_keepUnsentChecks || !((m_unsentChecks >> k) & 1u))
            m_relayChecks[std::size_t(k)] = on;
    }
    // Polling brings the same answer many times a second: only a change is
    // shown, so the lamps are not redrawn for nothing.
    if (lamps != m_relayLamps || checks != m_relayChecks)
        emit changed();
    emit relaysAnswered(relays);
}

void DeviceState::applyInputState(uint8_t inputs)
{
    const auto lamps = m_inputLamps;
    for (int k = 7; k >= 0; --k)
        m_inputLamps[std::size_t(k)] = (inputs >> k) & 1u;
    if (lamps != m_inputLamps)
        emit changed();
    emit inputsAnswered(inputs);
}

void DeviceState::setKeepUnsentRelayChecks(bool keep)
{
    m_keepUnsentChecks = keep;
    // Turning keeping off also forgets pending edits, so the next answer overwrites all boxes.
    if (!keep)
        m_unsentChecks = 0;
}
