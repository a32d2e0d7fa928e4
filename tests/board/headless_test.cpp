// The headless mode's commands: their help comes from their table.
#include "boarddevice.h"
#include "headless.h"

#include <gtest/gtest.h>

// Compares the whole help text character for character. Any change to the command table's wording,
// order or column alignment must be repeated here.
TEST(BoardCommands, HelpListsTheTableAsItAlwaysHas)
{
    EXPECT_EQ(board::commandHelp().toStdString(),
              "Commands (headless mode, one per line on standard input; each prints one line:\n"
              "\"ok\", \"error: ...\" or the state line):\n"
              "  input K on|off      switch input XK (K 0..7)\n"
              "  inputs BYTE         set all eight inputs (bit k = Xk; decimal or 0x..)\n"
              "  relays BYTE         set the written relay byte, as a relay write would\n"
              "  address N           take address N (1..255)\n"
              "  report on|off       switch input reporting\n"
              "  step N AND OR OUT   store program step N (1..8) with these masks\n"
              "  silent on|off       send nothing (requests are still carried out)\n"
              "  corrupt on|off      send every answer with a wrong CRC\n"
              "  noise on|off        send three stray bytes in front of every answer\n"
              "  delay MS            send everything MS milliseconds late (0: at once)\n"
              "  lose STEP           lose every request for program step STEP (1..8) on the line:\n"
              "                      neither stored nor answered (0: none)\n"
              "  vanish              close the line and remove the link; the program sees it go\n"
              "  back                after vanish: a new line behind the same link (adapter plugged in again)\n"
              "  state [A]           print (for the first board, or the board at address A):\n"
              "                      state address=N relays=0xHH written=0xHH inputs=0xHH\n"
              "                      report=on|off steps=AAOOUU x8 (hex AND,OR,OUT masks per step)\n"
              "                      frames=N (requests carried out) line=open|closed\n"
              "  help                print this list on one line\n"
              "  quit                end (the link is removed)\n");
}

// Each bad line must be refused with that command's usage text or a general error, and none of
// them may set the quit flag.
TEST(BoardCommands, UsageErrorsNameTheCommandsArguments)
{
    board::BoardDevice d;
    bool quit = false;
    // Pairs of an input line and the exact answer expected for it. The cases are a bit index past
    // 7, an upper-case command name with a bad switch word, a delay above its limit, address 0, a
    // state address with no board, an unknown command (echoed as typed) and a line of blanks.
    const struct
    {
        const char *line, *error;
    } cases[] = {
        {"input 9 on", "error: usage: input K on|off"},
        {"NOISE maybe", "error: usage: noise on|off"},
        {"delay 60001", "error: usage: delay MS"},
        {"address 0", "error: usage: address 1..255"},
        {"state 99", "error: usage: state [ADDRESS of a board on the line]"},
        {"Frobnicate 1", "error: unknown command Frobnicate (try help)"},
        {"   ", "error: empty command"},
    };
    // The failing line is streamed into the assertion message, so a failure names its case.
    for (const auto &c : cases)
        EXPECT_EQ(board::runCommand(d, QString::fromLatin1(c.line), &quit).toStdString(), c.error) << c.line;
    // The same flag is passed to every call and must still be false after all of them.
    EXPECT_FALSE(quit);
}
