/*
 * Checks OutputState from two sides. One test cuts sample output at each byte offset and feeds
 * Ending() back into the same state, so the parser judges its own endings; the other compares
 * Ending() with exact bytes written by hand, which catches an error that parser and ending share.
 */
#include "console/output_state.h"

#include <gtest/gtest.h>

#include <string>

#include "console/graphics.h"

namespace mview {
namespace {

// Every cut of real output, at each byte: what ends it, sent after the
// bytes written, leaves the terminal on ground (checked by the state itself
// reading its own ending).
TEST(OutputStateTest, EveryCutOfRealOutputIsEnded) {
  const std::string kitty = KittyShow(1, std::string(9000, 'p'));  // three chunks
  const std::string frame = KittyBlink(1, std::string(5000, 'q'), 267);
  const std::string sixel = "\x1bP0;1;0q\"1;1;9;6#0;2;0;0;0#0!9~\x1b\\";
  // Covers an escape with an intermediate byte, CSIs, UTF-8 characters of three, two and four
  // bytes, and an OSC ended by BEL instead of ESC \.
  const std::string text = "\x1b[0m\x1b(B\x1b[31;1mA\xe2\x94\x80\xc3\xa9\xf0\x9f\x98\x80\x1b]0;t\a";
  for (const std::string& output : {kitty, frame, sixel, text, kitty + text + sixel}) {
    // The bounds take in the empty prefix and the whole output.
    for (size_t cut = 0; cut <= output.size(); ++cut) {
      OutputState state(true);
      state.Advance(std::string_view(output).substr(0, cut));
      const std::string ending = state.Ending(std::string_view(output).substr(cut));
      EXPECT_EQ(ending.empty(), state.ground()) << cut;
      state.Advance(ending);
      ASSERT_TRUE(state.ground()) << "cut at " << cut << " of " << output.size();
    }
  }
}

TEST(OutputStateTest, EachOpenThingHasItsEnding) {
  // Expected wherever a kitty transfer is cut, even when the bytes written name no image, as in
  // the frame's case.
  const std::string del = KittyDelete(1);
  const struct {
    const char* what;
    std::string written;
    std::string unwritten;
    // After E2 94 one byte of three is due, so 80 is taken from `unwritten` and z is left.
    std::string ending;
  } kCases[] = {
      {"ground", "\x1b[0mabc", "def", ""},
      {"a UTF-8 character begun", "ab\xe2\x94", "\x80z", "\x80"},
      {"a CSI", "\x1b[38;5", ";1m", "\x18"},
      {"an ESC", "\x1b", "[m", "\x18"},
      {"a sixel DCS", "\x1bP0;1;0q#0!9~", "\x1b\\", "\x1b\\"},
      {"the ESC of a string's ST", "\x1bP0q#0\x1b", "\\", "\\"},
      {"an OSC", "\x1b]0;title", "\a", "\x1b\\"},
      {"kitty's last chunk", "\x1b_G;AAAA", "\x1b\\", "\x1b\\" + del},
      {"kitty's chunk with more", "\x1b_Ga=T,f=100,i=1,m=1;AAAA", "", "\x1b\\\x1b_Gm=0,q=2\x1b\\" + del},
      {"between kitty's chunks", "\x1b_Ga=T,i=1,m=1;AAAA\x1b\\", "\x1b_G;", "\x1b_Gm=0,q=2\x1b\\" + del},
      {"a frame's chunk", "\x1b_Ga=f,q=2,m=1;AA", "", "\x1b\\\x1b_Ga=f,m=0,q=2\x1b\\" + del},
      {"kitty's transfer done", "\x1b_Ga=T,i=1,m=1;AAAA\x1b\\\x1b_G;AAAA\x1b\\", "", ""},
      {"another APC", "\x1b_Xm=1;", "", "\x1b\\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputState state(true);
    state.Advance(c.written);
    EXPECT_EQ(state.Ending(c.unwritten), c.ending);
  }
  // Without UTF-8 a byte over 127 is a character whole.
  OutputState latin(false);
  // In UTF-8 this byte would begin a three-byte character and leave two due.
  latin.Advance("\xe2");
  EXPECT_TRUE(latin.ground());
}

}  // namespace
}  // namespace mview
