#include "core/protocol/functioncodes.h"

#include "core/util/bytes.h"

#include <array>

namespace functioncodes {

namespace {

// A request or answer of fixed bytes after the function code, with no data
// that its own byte count sizes.
constexpr Shape fixedPart(int fixed, Data data) { return Shape{fixed, 0, data}; }
// A fixed part whose last byte (at countAt) counts the data bytes after it.
constexpr Shape counted(int fixed, Data data) { return Shape{fixed, 2 + fixed - 1, data}; }
constexpr Shape none() { return Shape{}; }

// clang-format off
constexpr Function kTable[] = {
    // code  name                        request                          answer
    {0x01, "read coils",               fixedPart(4, Data::Range),      counted(1, Data::Bits)},
    {0x02, "read discrete inputs",     fixedPart(4, Data::Range),      counted(1, Data::Bits)},
    {0x03, "read holding registers",   fixedPart(4, Data::Range),      counted(1, Data::Registers)},
    {0x04, "read input registers",     fixedPart(4, Data::Range),      counted(1, Data::Registers)},
    {0x05, "write single coil",        fixedPart(4, Data::Single),     fixedPart(4, Data::Single)},
    {0x06, "write single register",    fixedPart(4, Data::Single),     fixedPart(4, Data::Single)},
    {0x0F, "write multiple coils",     counted(5, Data::RangeBits),    fixedPart(4, Data::RangeEcho)},
    {0x10, "write multiple registers", counted(5, Data::RangeWords),   fixedPart(4, Data::RangeEcho)},
    // The board's own: its answer to the search (00 34 00 N), and direct
    // output (A 88 n outputs.., to which it sends no answer).
    {kSearchAnswer, "search answer",   none(),                         fixedPart(2, Data::BoardAddress), true},
    {0x88, "direct output",            counted(1, Data::Outputs),      none()},
};
// clang-format on

// Every exception answer: A fn|80 code CRC.
constexpr Function kException = {0x80, "exception", none(), fixedPart(1, Data::Code)};

constexpr std::array<int8_t, 256> indexTable()
{
    std::array<int8_t, 256> index{};
    for (auto &i : index)
        i = -1;
    for (int i = 0; i < int(std::size(kTable)); ++i)
        index[kTable[i].code] = int8_t(i);
    return index;
}
constexpr std::array<int8_t, 256> kIndex = indexTable();

// Address, function and CRC around the fixed part and the data.
constexpr int kFrame = 4;

Length lengthOf(const Shape &shape, const uint8_t *head, qsizetype size, Limits limits)
{
    if (shape.fixed < 0)
        return Length::notFrame();
    if (shape.countAt == 0)
        return Length::frame(kFrame + shape.fixed);
    if (size <= shape.countAt)
        return Length::more(int(shape.countAt + 1 - size));
    const int count = head[shape.countAt];
    const int length = kFrame + shape.fixed + count;
    if (count > limits.maxByteCount || length > kMaxFrame)
        return Length::notFrame(); // garbage, not a frame still arriving
    return Length::frame(length);
}

} // namespace

const Function *find(uint8_t code)
{
    const int i = kIndex[code];
    return i < 0 ? nullptr : &kTable[i];
}

const Function &exception()
{
    return kException;
}

bool known(uint8_t code)
{
    return (code & 0x80) || kIndex[code] >= 0;
}

Length requestLength(const uint8_t *head, qsizetype size, Limits limits)
{
    if (size < 2)
        return Length::more(int(2 - size));
    const Function *f = find(head[1]);
    return f ? lengthOf(f->request, head, size, limits) : Length::notFrame();
}

Length answerLength(const uint8_t *head, qsizetype size, Limits limits)
{
    if (size < 2)
        return Length::more(int(2 - size));
    const Function *f = head[1] & 0x80 ? &kException : find(head[1]);
    if (!f || (f->broadcastAnswer && head[0] != 0x00))
        return Length::notFrame();
    return lengthOf(f->answer, head, size, limits);
}

Length requestLength(const QByteArray &head, Limits limits)
{
    return requestLength(reinterpret_cast<const uint8_t *>(head.constData()), head.size(), limits);
}

Length answerLength(const QByteArray &head, Limits limits)
{
    return answerLength(reinterpret_cast<const uint8_t *>(head.constData()), head.size(), limits);
}

Candidates lengths(const uint8_t *head, qsizetype size, Direction direction, Limits limits)
{
    Candidates out;
    auto add = [&out](const Length &l) {
        if (l.status == Length::NotFrame || (out.count == 1 && out.item[0] == l))
            return;
        out.item[out.count++] = l;
    };
    if (size < 2) {
        add(Length::more(int(2 - size)));
        return out;
    }
    if (direction != Direction::Request)
        add(answerLength(head, size, limits));
    if (direction == Direction::Request || (direction == Direction::Either && !(head[1] & 0x80)))
        add(requestLength(head, size, limits));
    return out;
}

bool isSearch(const QByteArray &request)
{
    return request.size() >= 4 && bytes::at(request, 0) == 0x00 && bytes::at(request, 1) == 0x06
        && bytes::word(request, 2) == 0x0033;
}

int answerLengthFor(const QByteArray &request)
{
    if (request.size() < 2)
        return 0;
    if (isSearch(request))
        return kFrame + find(kSearchAnswer)->answer.fixed;
    const Function *f = find(bytes::at(request, 1));
    if (bytes::at(request, 0) == 0x00 || !f || f->answer.fixed < 0)
        return 0; // a broadcast, or nothing answers this function
    if (f->answer.countAt == 0)
        return kFrame + f->answer.fixed;
    if (request.size() < 6)
        return 0;
    // A read: the answer carries what the request's count asks for.
    const int count = bytes::word(request, 4);
    const int data = f->answer.data == Data::Bits ? (count + 7) / 8 : 2 * count;
    return kFrame + f->answer.fixed + data;
}

} // namespace functioncodes
