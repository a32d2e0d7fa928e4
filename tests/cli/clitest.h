#pragma once

// What the command line's tests share: the executable to run, and a program
// whose every step drives one output, so that a stored step is seen.
#include <QString>

inline QString cliPath()
{
    const QString env = qEnvironmentVariable("KESTRUNE_CLI");
    return env.isEmpty() ? QStringLiteral(KESTRUNE_CLI_DEFAULT) : env;
}

#define KESTRUNE_TEST_STEPS                    \
    "step 1  and X00 X01  or -  out Y00\n"     \
    "step 2  and -  or X02 X03  out Y01\n"     \
    "step 3  and X04  or -  out Y02\n"         \
    "step 4  and -  or X05  out Y03\n"         \
    "step 5  and X06  or X07  out Y04\n"       \
    "step 6  and X00  or -  out Y05\n"         \
    "step 7  and X01  or -  out Y06\n"         \
    "step 8  and X07  or -  out Y07\n"
