#include "driver/terminal_console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

struct ColourCase {
  int foreground;
  int background;
  const char* sgr;
};

// PC palette numbers are not ANSI numbers: blue and red swap places, and 8 to 15 are bright.
const ColourCase kColourCases[] = {
    {15, 4, "\x1b[0;97;41m"},   {12, 4, "\x1b[0;91;41m"},   {15, 0, "\x1b[0;97;40m"},
    {14, 0, "\x1b[0;93;40m"},   {10, 0, "\x1b[0;92;40m"},   {28, 0, "\x1b[0;5;91;40m"},
    {9, 0, "\x1b[0;94;40m"},    {1, 0, "\x1b[0;34;40m"},    {4, 0, "\x1b[0;31;40m"},
    {6, 0, "\x1b[0;33;40m"},    {0, 7, "\x1b[0;30;47m"},    {7, 1, "\x1b[0;37;44m"},
    {16, 0, "\x1b[0;5;30;40m"}, {31, 6, "\x1b[0;5;97;43m"}, {8, 3, "\x1b[0;90;46m"},
};

TEST(TerminalConsole, MapsThePcPaletteToSgr) {
  for (const ColourCase& c : kColourCases) {
    EXPECT_EQ(sgrForColour(c.foreground, c.background), c.sgr)
        << c.foreground << " on " << c.background;
  }
}

// Records what a console sends and answers from a script.
struct FakeTerminal {
  std::vector<std::string> writes;
  std::deque<LineSource> reads;

  void answer(std::optional<std::string> line) {
    reads.push_back([line](const Echo&, const Redraw&) { return line; });
  }

  TerminalConsole console(TerminalConsole::Options options) {
    return TerminalConsole([this](std::string_view bytes) { writes.emplace_back(bytes); },
                           [this](const Echo& echo, const Redraw& redraw) {
                             LineSource read = reads.front();
                             reads.pop_front();
                             return read(echo, redraw);
                           },
                           options);
  }

  std::string sent() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
};

TEST(TerminalConsole, SendsAWholeScreenInOneWriteBeforeReading) {
  FakeTerminal terminal;
  terminal.answer("y");
  TerminalConsole console = terminal.console({});
  console.clearScreen();
  console.moveTo(14, 1);
  console.writeText("Proceed? ");
  console.beep();
  EXPECT_TRUE(terminal.writes.empty());
  EXPECT_EQ(console.readLine(), "y");
  ASSERT_EQ(terminal.writes.size(), 1u);
  EXPECT_EQ(terminal.writes[0], "\x1b[0;97;40m\x1b[2J\x1b[H\x1b[14;1HProceed? \a");
}

TEST(TerminalConsole, EchoesInputThatNoTerminalEchoed) {
  for (bool echo : {false, true}) {
    FakeTerminal terminal;
    terminal.answer(" yes ");
    terminal.answer(std::nullopt);
    {
      TerminalConsole console = terminal.console({.echoInput = echo});
      EXPECT_EQ(console.readLine(), " yes ");
      EXPECT_EQ(console.readLine(), std::nullopt);
      console.writeLine("done");
    }  // the rest leaves when the console ends
    EXPECT_EQ(terminal.sent(), echo ? " yes \r\ndone\r\n" : "done\r\n") << "echo " << echo;
  }
}

// Without colours the screen keeps its places and its blinking word, but sets no colour: not
// even the black it clears to.
TEST(TerminalConsole, WithoutColourSetsNoColourButKeepsBlinking) {
  FakeTerminal terminal;
  {
    TerminalConsole console = terminal.console({.colour = false});
    console.clearScreen();
    console.setColour(kBannerColour);
    console.moveTo(1, 19);
    console.writeText("Banner");
    console.setColour(kErrorWordColour);
    console.writeText("ERROR ");
    console.setColour(kErrorTextColour);
  }
  EXPECT_EQ(terminal.sent(), "\x1b[0m\x1b[2J\x1b[H\x1b[0m\x1b[1;19HBanner\x1b[0;5mERROR \x1b[0m");
}

// Keys a keyboard source echoes are shown at once; after a stop and continue the whole screen
// since it was cleared is sent again, keys typed so far included, bells left out.
TEST(TerminalConsole, ARedrawSendsTheScreenAgainWithTheKeysTyped) {
  FakeTerminal terminal;
  terminal.reads.push_back([&terminal](const Echo& echo, const Redraw& redraw) {
    echo("y");
    std::size_t before = terminal.writes.size();
    redraw();
    EXPECT_EQ(terminal.writes.size(), before + 1) << "one write";
    echo("\r\n");
    return std::optional<std::string>("y");
  });
  TerminalConsole console = terminal.console({});
  console.writeText("old");
  console.clearScreen();
  console.beep();
  console.moveTo(14, 1);
  console.writeText("Go on? ");
  EXPECT_EQ(console.readLine(), "y");
  std::string clear = "\x1b[0;97;40m\x1b[2J\x1b[H";
  std::string prompt = "\x1b[14;1HGo on? ";
  ASSERT_EQ(terminal.writes.size(), 4u);
  EXPECT_EQ(terminal.writes[0], "old" + clear + "\a" + prompt);
  EXPECT_EQ(terminal.writes[1], "y");
  EXPECT_EQ(terminal.writes[2], clear + prompt + "y");
  EXPECT_EQ(terminal.writes[3], "\r\n");
}

}  // namespace
