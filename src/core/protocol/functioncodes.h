#pragma once

#include <QByteArray>

#include <cstdint>

// The function codes met on the board's line, in one table: the standard
// MODBUS codes the tool, the board and other masters use, the exception
// answers (function | 0x80), and the board's own codes (0x34, its answer to
// the search; 0x88, direct output). Each code's request and answer have a
// fixed part after the function code and, for some, a byte count that says
// how many data bytes follow it, so a frame's length is known from the bytes
// at its head alone. That is how frames are cut out of a stream, whether a
// serial line that also has gaps or a network connection that has none.
//
// This table is the only place that knows how long a frame is.
namespace functioncodes {

// The frames of RTU: address, function and CRC at the least, 256 bytes at most.
constexpr int kMinFrame = 4;
constexpr int kMaxFrame = 256;
// An answer that carries one data byte: a read of at most eight coils or
// inputs (A fn 01 bits CRC), and the search answer (00 34 00 N CRC), which is
// as long. The window's reply parser looks for these in hexadecimal text.
constexpr int kOneByteAnswer = 6;
// The CRC that ends every frame.
constexpr int kCrcBytes = 2;

// Which frames a caller reads: requests (a board), answers (a master) or both
// (a monitor of the line).
enum class Direction { Request, Answer, Either };

// How the data of a frame read.
enum class Data {
    None,        // no frame of this kind
    Bits,        // a byte count, then that many bytes of bits (bit k of byte 0 is item k)
    Registers,   // a byte count, then 16-bit registers, high byte first
    Range,       // start and count, two 16-bit words (a read request)
    Single,      // one item and its value, two 16-bit words (also the answer: the same frame)
    RangeBits,   // start, count, byte count and the bits (write several coils)
    RangeWords,  // start, count, byte count and the registers (write several registers)
    RangeEcho,   // the request's start and count (the answer to a write of several)
    Code,        // one byte: the exception's code
    BoardAddress,// 00 N: the answering board's address (the search answer, sent to address 0)
    Outputs,     // a byte count, then one byte of outputs per program step (direct output)
};

// One function code: the shape of its request and of its answer.
struct Shape
{
    int fixed = -1;   // bytes after the function code up to the data (byte count included); -1: no such frame
    int countAt = 0;  // offset in the frame of the byte count of the data that follows; 0: no data
    Data data = Data::None;
};

struct Function
{
    uint8_t code;
    const char *name; // as MODBUS names it, or what the board does with it
    Shape request;
    Shape answer;
    bool broadcastAnswer = false; // the answer comes from address 0 only (the search answer)
};

// The row of a function code; null for codes this table does not know.
// Exception answers (code | 0x80) have one row of their own: exception().
const Function *find(uint8_t code);
const Function &exception();

// True when a frame may start one byte before code: the table knows it in
// some direction, or it is an exception answer. Asked for every byte of a
// stream, so it costs a lookup.
bool known(uint8_t code);

// What the bytes at a frame's head tell of its length.
struct Length
{
    enum Status {
        More,     // too few bytes to tell: at least `bytes` more are needed
        Frame,    // the frame is `bytes` long (the head may be shorter still)
        NotFrame, // no frame of this direction starts here
    };
    Status status = NotFrame;
    int bytes = 0;

    static Length more(int n) { return {More, n}; }
    static Length frame(int n) { return {Frame, n}; }
    static Length notFrame() { return {NotFrame, 0}; }
    bool operator==(const Length &o) const { return status == o.status && bytes == o.bytes; }
};

// How large a byte count may be before the bytes are taken for garbage rather
// than a frame still arriving. The standard limit keeps a frame within
// kMaxFrame; a device that accepts less says so.
struct Limits
{
    int maxByteCount = 255;
};

// The length of a request or an answer that starts with the size bytes at head.
Length requestLength(const uint8_t *head, qsizetype size, Limits limits = {});
Length answerLength(const uint8_t *head, qsizetype size, Limits limits = {});
Length requestLength(const QByteArray &head, Limits limits = {});
Length answerLength(const QByteArray &head, Limits limits = {});

// The lengths a frame starting at head may have in this direction: for
// Either the answer's first, then the request's when it differs. A code with
// its high bit set is read as an exception answer unless only requests are
// read, so the board's direct output (0x88) is framed only as a request.
struct Candidates
{
    Length item[2];
    int count = 0;
};
Candidates lengths(const uint8_t *head, qsizetype size, Direction direction, Limits limits = {});

// The length of the answer a whole request calls for (the answer a board
// sends without an error); 0 when no answer comes: broadcasts other than the
// board's search, and functions that have none.
int answerLengthFor(const QByteArray &request);

// The board's search: a broadcast write of register 0x0033, answered by
// every board with 00 34 00 N.
bool isSearch(const QByteArray &request);
constexpr uint8_t kSearchAnswer = 0x34;

} // namespace functioncodes
