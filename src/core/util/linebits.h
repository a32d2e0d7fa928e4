#pragma once

// Bits one character takes on an asynchronous serial line: the start bit, the
// data bits, a parity bit unless parity is 'N' (none), and the stop bits.
constexpr int bitsPerChar(int dataBits, char parity, int stopBits)
{
    return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
}
