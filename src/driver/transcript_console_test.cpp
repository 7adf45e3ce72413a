#include "driver/transcript_console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// Collects what a transcript sends, and what a person at the keyboard is shown.
struct Sink {
  std::string transcript;
  std::string keyboard;
  std::deque<LineSource> reads;

  void answer(std::optional<std::string> line) {
    reads.push_back([line](const Echo&, const Redraw&) { return line; });
  }

  TranscriptConsole console(bool withKeyboardScreen, bool writeAnswer) {
    TranscriptConsole::Output keyboardScreen;
    if (withKeyboardScreen) keyboardScreen = [this](std::string_view b) { keyboard += b; };
    return TranscriptConsole([this](std::string_view b) { transcript += b; }, keyboardScreen,
                             [this](const Echo& echo, const Redraw& redraw) {
                               LineSource read = reads.front();
                               reads.pop_front();
                               return read(echo, redraw);
                             },
                             writeAnswer);
  }
};

// Text written out of row order, over other text, in colours and with bells, comes out as the
// rows read top to bottom: blanks at the ends dropped, unwritten rows empty lines.
TEST(TranscriptConsole, SendsTheRowsTopToBottomAsPlainLines) {
  Sink sink;
  {
    TranscriptConsole console = sink.console(false, true);
    console.clearScreen();
    console.setColour(kBannerColour);
    console.moveTo(1, 5);
    console.writeText("          ");
    console.moveTo(2, 5);
    console.writeText("          ");
    console.moveTo(1, 7);
    console.writeLine("Title");
    console.moveTo(2, 9);
    console.beep();
    console.writeLine("note");
    console.moveTo(5, 1);
    console.writeText("one ");
    console.setColour(kHighlightColour);
    console.writeLine("two");
    console.writeLine("");
    console.writeLine("  indented");
  }
  EXPECT_EQ(sink.transcript, "      Title\n        note\n\n\none two\n\n  indented\n");
}

// The prompt leaves when the answer is read; the answer ends its line. A prompt asked again on
// the same row leaves again, and a refused answer's row is not cut by the erase.
TEST(TranscriptConsole, ThePromptAndItsAnswerShareALineOfTheirOwn) {
  Sink sink;
  sink.answer("x");
  sink.answer("y");
  TranscriptConsole console = sink.console(false, true);
  console.moveTo(1, 1);
  console.writeLine("Intro");
  for (int ask = 0; ask < 2; ++ask) {
    console.moveTo(3, 1);
    console.writeText("Go on? ");
    console.clearToEnd();
    console.readLine();
  }
  console.writeLine(" - Working");
  console.flush();
  EXPECT_EQ(sink.transcript, "Intro\n\nGo on? x\nGo on? y\n - Working\n");
}

// Where the keyboard is a terminal and the transcript goes elsewhere, the transcript is shown on
// the keyboard's screen too, but for the answer, which the keyboard's echo shows there; where
// the keyboard echoes into the transcript itself, the answer is not written a second time.
TEST(TranscriptConsole, ShowsTheTranscriptWhereTheKeyboardIs) {
  struct Case {
    bool keyboardScreen;
    bool writeAnswer;
    const char* transcript;
    const char* keyboard;
  };
  const Case cases[] = {
      {false, true, "Go on? y\nDone\n", ""},              // piped input
      {true, true, "Go on? y\nDone\n", "Go on? Done\n"},  // a keyboard, the transcript in a file
      {false, false, "Go on? Done\n", ""},  // a dumb terminal, which echoed "y" and Enter
  };
  for (const Case& c : cases) {
    Sink sink;
    sink.answer("y");
    {
      TranscriptConsole console = sink.console(c.keyboardScreen, c.writeAnswer);
      console.writeText("Go on? ");
      EXPECT_EQ(console.readLine(), "y");
      console.writeLine("Done");
    }
    EXPECT_EQ(sink.transcript, c.transcript);
    EXPECT_EQ(sink.keyboard, c.keyboard);
  }
}

// When the input ends, the prompt's line stays open for the rest of its row, as on the screen.
TEST(TranscriptConsole, EndOfInputLeavesThePromptLineOpen) {
  Sink sink;
  sink.answer(std::nullopt);
  {
    TranscriptConsole console = sink.console(true, true);
    console.moveTo(14, 1);
    console.writeText("Go on? ");
    EXPECT_EQ(console.readLine(), std::nullopt);
    console.writeLine("");
    console.writeLine("No answer.");
  }
  EXPECT_EQ(sink.transcript, std::string(13, '\n') + "Go on? \nNo answer.\n");
  EXPECT_EQ(sink.keyboard, std::string(13, '\n') + "Go on? \nNo answer.\n")
      << "the shell's prompt starts on a line of its own";
}

// Keys a keyboard source echoes go where the person at the keyboard looks; after a stop and
// continue the question is shown again with what was typed, on the line the cursor is on.
TEST(TranscriptConsole, EchoedKeysAndARedrawGoWhereTheKeyboardIs) {
  for (bool keyboardScreen : {true, false}) {
    Sink sink;
    sink.reads.push_back([](const Echo& echo, const Redraw& redraw) {
      echo("y");
      redraw();
      echo("\r\n");
      return std::optional<std::string>("y");
    });
    {
      TranscriptConsole console = sink.console(keyboardScreen, keyboardScreen);
      console.writeText("Go on? ");
      console.readLine();
      console.writeLine("Done");
    }
    std::string typed = "Go on? y\rGo on? y\r\n";
    EXPECT_EQ(sink.keyboard, keyboardScreen ? typed + "Done\n" : "");
    EXPECT_EQ(sink.transcript, keyboardScreen ? "Go on? y\nDone\n" : typed + "Done\n");
  }
}

}  // namespace
