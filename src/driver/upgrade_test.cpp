/*
 * Runs runUpgrade against a console that takes its answers from a queue and records what is
 * written, then checks the outcome, the number of prompts and beeps, and the text. The fixtures
 * are aliases of one scratch-directory fixture, whose dir puts files in place and reads them back.
 * A console serves a single run, as its counts and text are never reset.
 */
#include "driver/upgrade.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/in_scratch_dir.h"

namespace {

// Answers the prompt from a script and counts how often it was asked.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::deque<std::optional<std::string>> answers)
      : answers_(std::move(answers)) {}
  int prompts = 0;
  int beeps = 0;
  std::string text;

  void clearScreen() override {}
  void setColour(int, int) override {}
  void moveTo(int, int) override {}
  void writeText(std::string_view t) override { text += t; }
  // The line ends in a bare "\n", which the expected texts rely on.
  void writeLine(std::string_view t) override { (text += t) += '\n'; }
  void clearToEnd() override {}
  void discardTypeahead() override {}
  std::optional<std::string> readLine() override {
    // Counted before the queue is looked at, so a read that finds no answer is a prompt too: "x"
    // and then the end of input make 2.
    ++prompts;
    // A script that runs out reads as the end of input.
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void beep() override { ++beeps; }
  void flush() override {}

 private:
  std::deque<std::optional<std::string>> answers_;
};

struct AnswerCase {
  std::string answer;
  Outcome outcome;  // in a folder with no TOLVANE.CFG, going on ends on the missing file
  int prompts;
};

// An answer found inside "yYnN" is taken; only one that upper-cases to "N" declines. Anything
// else is asked again, and here the second answer is "n".
const AnswerCase kAnswerCases[] = {
    {"y", Outcome::kFailed, 1},    {"Y", Outcome::kFailed, 1},    {"n", Outcome::kDeclined, 1},
    {"N", Outcome::kDeclined, 1},  {"yY", Outcome::kFailed, 1},   {"Yn", Outcome::kFailed, 1},
    {"nN", Outcome::kFailed, 1},   {"yYn", Outcome::kFailed, 1},  {"YnN", Outcome::kFailed, 1},
    {"yYnN", Outcome::kFailed, 1}, {"", Outcome::kFailed, 1},     {"yes", Outcome::kDeclined, 2},
    {"no", Outcome::kDeclined, 2}, {"x", Outcome::kDeclined, 2},  {" y", Outcome::kDeclined, 2},
    {"y ", Outcome::kDeclined, 2}, {"Nn", Outcome::kDeclined, 2}, {"yN", Outcome::kDeclined, 2},
};

using Confirmation = InScratchDir;

TEST_F(Confirmation, TakesAnswersFoundInsideyYnN) {
  for (const AnswerCase& c : kAnswerCases) {
    // The "n" is read only if the first answer is refused: "yes" gives two prompts and kDeclined,
    // while "y" leaves it in the queue.
    ScriptedConsole console({c.answer, "n"});
    EXPECT_EQ(runUpgrade(console), c.outcome) << "answer [" << c.answer << "]";
    EXPECT_EQ(console.prompts, c.prompts) << "answer [" << c.answer << "]";
  }
}

TEST_F(Confirmation, EndOfInputIsNoAnswer) {
  dir.write("TOLVANE.CFG", "old\r\n");
  ScriptedConsole console({"x", std::nullopt});
  EXPECT_EQ(runUpgrade(console), Outcome::kDeclined);
  EXPECT_EQ(console.prompts, 2);
  // The console does not echo answers, so the line break after the prompt was written by
  // runUpgrade.
  EXPECT_TRUE(console.text.ends_with("(Y/N): \nNo answer came: nothing has been changed.\n"))
      << console.text;
  EXPECT_EQ(dir.read("TOLVANE.CFG"), "old\r\n");
}

using MissingConfig = InScratchDir;

TEST_F(MissingConfig, RingsTwiceAndSaysSo) {
  dir.write("TOLVANE.TAB", "");
  ScriptedConsole console({"y"});
  EXPECT_EQ(runUpgrade(console), Outcome::kFailed);
  EXPECT_EQ(console.beeps, 2);
  EXPECT_NE(console.text.find("ERROR - TOLVANE.CFG not found in current directory."),
            std::string::npos);
  EXPECT_EQ(console.text.find("Upgrade complete!"), std::string::npos);
}

}  // namespace
