// The function-code table: how long a frame is from the bytes at its head,
// for a board (requests), a master (answers) and a monitor (either).
#include "core/protocol/frames.h"
#include "core/protocol/functioncodes.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace functioncodes;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// "frame 8", "more 1", one a candidate, answer first.
QString show(const QByteArray &head, Direction d, Limits limits = {})
{
    const Candidates c = lengths(reinterpret_cast<const uint8_t *>(head.constData()), head.size(), d, limits);
    QStringList out;
    for (int i = 0; i < c.count; ++i)
        out << QStringLiteral("%1 %2").arg(c.item[i].status == Length::More ? "more" : "frame").arg(c.item[i].bytes);
    return out.join(QStringLiteral(", "));
}

} // namespace

TEST(FunctionCodes, LengthsFromTheHead)
{
    constexpr auto Rq = Direction::Request, An = Direction::Answer, Ei = Direction::Either;
    struct Case
    {
        const char *head;
        Direction direction;
        const char *expected; // empty: no frame starts here
    };
    const Case cases[] = {
        {"", Ei, "more 2"},
        {"21", Rq, "more 1"},
        {"2101", Rq, "frame 8"},
        {"2101", An, "more 1"},
        {"210101", An, "frame 6"},
        {"210101", Ei, "frame 6, frame 8"},
        {"210304", An, "frame 9"},
        {"2104", Rq, "frame 8"},
        {"2105", Ei, "frame 8"},
        {"2106", An, "frame 8"},
        {"210F000000", Rq, "more 2"},
        {"210F0000000801", Rq, "frame 10"},
        {"210F", Ei, "frame 8, more 5"},
        {"210F0000000801", Ei, "frame 8, frame 10"},
        {"21100077000305", Rq, "frame 14"},
        {"2110", An, "frame 8"},
        // A byte count that would take the frame past 256 bytes is garbage.
        {"2101FB", An, "frame 256"},
        {"2101FC", Ei, "frame 8"},
        {"2110007700FFFF", Rq, ""},
        // Exceptions; 0x88 is the board's direct output only where requests are read.
        {"2181", An, "frame 5"},
        {"2181", Rq, ""},
        {"2188", Rq, "more 1"},
        {"218808", Rq, "frame 13"},
        {"218808", Ei, "frame 5"},
        // The search answer comes from address 0 only.
        {"0034", An, "frame 6"},
        {"0034", Rq, ""},
        {"2134", Ei, ""},
        // Codes the line does not carry.
        {"2107", Ei, ""},
        {"2100", Ei, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.head) + (c.direction == Rq ? " request" : c.direction == An ? " answer" : " either"));
        EXPECT_EQ(show(hex(c.head), c.direction), QString::fromLatin1(c.expected));
    }
}

TEST(FunctionCodes, ADeviceMayAcceptSmallerByteCounts)
{
    const Limits board{64};
    EXPECT_EQ(requestLength(hex("21100077000340"), board), Length::frame(73));
    EXPECT_EQ(requestLength(hex("21100077000341"), board), Length::notFrame());
    EXPECT_EQ(requestLength(hex("21100077000341")), Length::frame(74));
    EXPECT_EQ(requestLength(hex("218841"), board), Length::notFrame());
}

TEST(FunctionCodes, TheAnswerARequestCallsFor)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        int answer;
    };
    const Case cases[] = {
        {"read relays", frames::ReadRelaysFrame(33), 6},
        {"read sixteen coils", frames::closeFrame(hex("210100000010")), 7},
        {"read three registers", frames::closeFrame(hex("210300000003")), 11},
        {"search", frames::SearchFrame(), 6},
        {"set address: a broadcast", frames::SetAddressFrame(7), 0},
        {"a read as a broadcast", frames::ReadRelaysFrame(0), 0},
        {"reset: its echo", frames::ResetFrame(33), 8},
        {"write relays", frames::WriteRelaysFrame(33, 1), 8},
        {"program step", frames::StepFrame(33, LogicStep{1, 0, 0, 0}), 8},
        {"direct output: no answer", frames::DirectOutputFrame(33, {}), 0},
        {"unknown function", frames::closeFrame(hex("21070000")), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerLengthFor(c.request), c.answer);
    }
}

TEST(FunctionCodes, KnownCodesAndNames)
{
    for (int code : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0F, 0x10, 0x34, 0x88, 0x81, 0xFF})
        EXPECT_TRUE(known(uint8_t(code))) << code;
    for (int code : {0x00, 0x07, 0x11, 0x33, 0x7F})
        EXPECT_FALSE(known(uint8_t(code))) << code;
    ASSERT_TRUE(find(0x10));
    EXPECT_STREQ(find(0x10)->name, "write multiple registers");
    EXPECT_EQ(find(0x81), nullptr); // exceptions share one row
    EXPECT_EQ(exception().answer.data, Data::Code);
}

TEST(FunctionCodes, TheOneByteAnswerIsTheTablesStateAndSearchAnswer)
{
    // The reply parser reads hexadecimal text by this length: it must be what
    // the table says of a relay or input state answer and of the search answer.
    EXPECT_EQ(answerLengthFor(frames::ReadRelaysFrame(33)), kOneByteAnswer);
    EXPECT_EQ(answerLengthFor(frames::ReadInputsFrame(33)), kOneByteAnswer);
    EXPECT_EQ(answerLengthFor(frames::SearchFrame()), kOneByteAnswer);
}
