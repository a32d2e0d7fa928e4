// Echo suppression: the bytes written taken off the head of what comes back.
#include "core/serial/echofilter.h"

#include <gtest/gtest.h>

TEST(EchoFilter, TakesTheEchoOffTheHeadAndNothingElse)
{
    struct Case
    {
        const char *name;
        const char *written;
        std::vector<const char *> reads; // hex, as the port hands them over
        const char *passed;              // what the rest of the program sees
        const char *echo;
        int stillExpected;
    };
    const Case cases[] = {
        {"echo, then the answer in the same read", "2101", {"21010203"}, "0203", "2101", 0},
        {"echo byte by byte, answer after", "210100", {"21", "01", "00", "aa"}, "aa", "210100", 0},
        {"half the echo so far", "210100", {"2101"}, "", "2101", 1},
        {"no echo at all: everything is the line's", "2101", {"0501", "2101"}, "05012101", "", 0},
        {"echo cut short by other bytes", "210100", {"21ff00"}, "ff00", "21", 0},
        {"nothing written: nothing taken", "", {"2101"}, "2101", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EchoFilter f;
        f.wrote(QByteArray::fromHex(c.written));
        QByteArray passed, echo;
        for (const char *r : c.reads)
            passed += f.take(QByteArray::fromHex(r), &echo);
        EXPECT_EQ(passed.toHex(), QByteArray(c.passed));
        EXPECT_EQ(echo.toHex(), QByteArray(c.echo));
        EXPECT_EQ(f.expected(), c.stillExpected);
    }
}
