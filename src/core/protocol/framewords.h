#pragma once

#include "core/protocol/rtuframer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// What a frame on the board's line means, in words: the window's bus monitor
// says it in Chinese ("读继电器 地址33"), the command line's monitor and the
// virtual board's log in English ("read relays, address 33"). What a frame is
// (a search, a relay read, a program step, and its fields) is decided once,
// by meaningOf(); the words of both languages stand side by side in one table.
namespace framewords {

enum class Language { English, Chinese };

// What a frame is. Both languages' words follow from it; where one language
// tells two kinds apart that the other does not, both kinds are here.
struct Meaning
{
    enum Kind {
        Short,             // fewer bytes than any frame
        Greeting,          // the port greeting the tool sends on opening (AA B3 F5)
        Exception,         // value: the exception code
        ReadRelays,
        ReadInputs,
        RelayStates,       // value: the relay byte
        InputStates,       // value: the input byte
        RelayStatesOther,  // a state answer not of one byte
        InputStatesOther,
        WriteRelay,        // value: the relay (coil) written
        Search,
        SetAddress,        // value: the new address
        Reset,
        InputReportsOn,
        InputReportsOff,
        WriteRegister,     // value: the register
        WriteRelays,       // value: the relay byte
        WriteRelaysNoData, // a relay write that carries no data byte
        RelaysWritten,     // the answer to a relay write
        ProgramStep,       // value: the step
        StepWritten,       // the answer to a program step
        WriteRegisters,    // a write of other registers, long enough to carry a step number (value)
        RegistersWritten,  // any other write of several registers
        SearchAnswer,      // value: the answering board's address
        OtherFunction,
        DirectOutput,      // the last kind; the board's direct output (0x88), as this program sends it
    };
    Kind kind = Short;
    uint8_t address = 0;
    uint8_t function = 0;
    int value = 0;
    // A register write seen coming back: the board's echo confirms it.
    bool confirmation = false;
};

// sent: the frame was written by this program (only it sends the greeting,
// and only what comes back confirms a write).
Meaning meaningOf(const QByteArray &frame, bool sent);
QString words(const Meaning &meaning, Language language);

// A frame, a garbled frame (its CRC failed) or bytes that form no frame.
QString describe(const QByteArray &frame, RtuFrame::Kind kind, bool sent, Language language);
// count bytes that form no frame.
QString noise(qsizetype count, Language language);

// The name of a request (RtuRequest::what, "read relays") in this language.
QString requestName(const QString &what, Language language);

} // namespace framewords
