#include "console/console.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_terminal.h"

namespace mview {
namespace {

std::string RowText(const Screen& s, int row) {
  return std::string(reinterpret_cast<const char*>(s.Row(row).ch), kColumns);
}

TEST(ConsoleTest, SetTextColourKeepsTheBackgroundAndBlinksFrom16) {
  struct Case {
    uint8_t before, colour, after;
  };
  const Case kCases[] = {
      {0x0F, 132, 0x84}, {0x84, 15, 0x0F}, {0x1F, 4, 0x14},
      {0x9F, 4, 0x14},   {0x70, 16, 0xF0}, {0x07, 31, 0x8F},
  };
  for (const Case& c : kCases) {
    Screen screen;
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    console.SetTextAttribute(c.before);
    console.SetTextColour(c.colour);
    EXPECT_EQ(console.TextAttribute(), c.after) << int(c.before) << " " << int(c.colour);
  }
}

// A name's cells are glyphs, every one: inline before the screen is taken
// over, and on the screen after.
TEST(ConsoleTest, WriteGlyphsPlacesEveryCellAndNeverMovesTheCursorOtherwise) {
  const std::string kCells = "a\r\n\b\a\x7f\x1b" "b";
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    Screen screen;
    ScriptedTerminal terminal;
    Console console(screen, terminal);
    if (taken) console.ClearScreen();
    console.MoveCursor(3, 2);
    console.WriteGlyphs(kCells, 10);
    EXPECT_EQ(RowText(screen, 2).substr(0, 14), "  " + std::string(2, ' ') + kCells + "  ");
    EXPECT_EQ(screen.cursor_column(), 13);
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.bells(), 0u);
    EXPECT_EQ(terminal.inline_glyphs, taken ? "" : kCells);
  }
}

TEST(ConsoleTest, WriteTextPadsToItsWidthAndNeverCuts) {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.WriteText("abc", 20);
  console.WriteText("0123456789012345678901", 20);
  console.WriteText("x", 0);
  EXPECT_EQ(RowText(screen, 1).substr(0, 43), std::string(17, ' ') + "abc0123456789012345678901x");
  EXPECT_EQ(terminal.inline_text, std::string(17, ' ') + "abc0123456789012345678901x");
}

TEST(ConsoleTest, OutputIsInlineUntilTheFirstClear) {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.WriteLineEnd();
  console.ClearScreen();
  console.WriteText("later");
  EXPECT_TRUE(terminal.taken);
  EXPECT_EQ(terminal.inline_text, "\r\n");
}

TEST(ConsoleTest, ExtendedKeyGivesZeroThenItsScanCode) {
  Screen screen;
  ScriptedTerminal terminal({'a'});
  terminal.AddExtended(72);
  terminal.AddKeys({27});
  Console console(screen, terminal);
  EXPECT_EQ(console.ReadKeystroke(), 'a');
  EXPECT_EQ(console.ReadKeystroke(), 0);
  EXPECT_EQ(console.ReadKeystroke(), 72);
  EXPECT_EQ(console.ReadKeystroke(), 27);
}

TEST(ConsoleTest, ReadConsoleLineEchoesOnTheScreen) {
  Screen screen;
  ScriptedTerminal terminal({'a', 'b', 'c', 8, 13});
  Console console(screen, terminal);
  console.ClearScreen();
  console.WriteText("> ");
  EXPECT_EQ(console.ReadConsoleLine(), "ab");
  EXPECT_EQ(RowText(screen, 1).substr(0, 6), "> ab  ");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleTest, BreakWritesCaretCDiscardsKeysAndStops) {
  Screen screen;
  ScriptedTerminal terminal({'a', ScriptedTerminal::kBreakKey, 'b', 'c'});
  Console console(screen, terminal);
  console.ClearScreen();
  console.WriteText("Wait");
  EXPECT_EQ(console.ReadKeystroke(), 'a');
  EXPECT_THROW(console.ReadKeystroke(), BreakStop);
  EXPECT_EQ(RowText(screen, 1).substr(0, 6), "Wait^C");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(terminal.keys_left(), 0u);
}

TEST(ConsoleTest, BreakIsTakenAfterAWrite) {
  Screen screen;
  ScriptedTerminal terminal({ScriptedTerminal::kBreakKey});
  Console console(screen, terminal);
  EXPECT_THROW(console.ReadKeystroke(), BreakStop);
  // A raised flag stops the very next write as well.
  EXPECT_THROW(console.WriteText("x"), BreakStop);
}

}  // namespace
}  // namespace mview
