// The Telnet COM port layer fed what a server sends, in pieces. Any bytes:
// no more data comes out than went in, and every reply is a whole option
// refusal. Data escaped for Telnet, with whole commands between, in any
// pieces: exactly the data comes out.
#include "fuzzinput.h"

#include "core/serial/telnetcomport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const bool wellFormed = in.byte() & 1;
    TelnetComPort telnet;
    QByteArray fed, sent, out, reply;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        QByteArray piece = in.bytes(op % 24);
        if (wellFormed) {
            sent += piece;
            piece = TelnetComPort::escape(piece);
            // A command after the data: an option request or a subnegotiation.
            if (op & 0x80)
                piece += QByteArray::fromHex("fffd") + char(in.byte());
            if (op & 0x40)
                piece += QByteArray::fromHex("fffa2c65") + TelnetComPort::escape(in.bytes(4)) + QByteArray::fromHex("fff0");
        }
        fed += piece;
        // Handed over in two parts, split anywhere.
        const qsizetype cut = piece.isEmpty() ? 0 : in.byte() % (piece.size() + 1);
        out += telnet.receive(piece.left(cut), &reply);
        out += telnet.receive(piece.mid(cut), &reply);
        FUZZ_CHECK(out.size() <= fed.size());
        FUZZ_CHECK(reply.size() % 3 == 0);
    }
    if (wellFormed)
        FUZZ_CHECK(out == sent);
    return 0;
}
