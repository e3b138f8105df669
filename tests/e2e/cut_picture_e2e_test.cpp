// A signal, or Ctrl-Z, while a picture is being written to a terminal that
// has stopped reading: the terminal is handed back outside the picture's
// string, so that what comes after it is plain text; and a terminal that
// reads nothing at all cannot keep the program from stopping or ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// Letters in every colour, at random: a picture that compresses badly,
// far bigger than a pseudo-terminal's buffer.
std::string NoisyFile(unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 79; ++column) {
      text += '\x03';
      // Every colour but 6, which blinks (its picture would never rest).
      const int colour = static_cast<int>(random() % 9);
      text += static_cast<char>('0' + (colour < 6 ? colour : colour + 1));
      text += static_cast<char>(33 + random() % 94);
    }
    text += "\r\n";
  }
  return text;
}

// Where a terminal that ends a string only at its terminator is left by
// `raw`: "" on ground, else what it is inside. Strings end at ST (BEL too
// for OSC) and at nothing else; CAN and SUB abandon a sequence; a UTF-8
// character takes its continuation bytes.
std::string StrictParserState(const std::string& raw) {
  enum { kGround, kEsc, kCsi, kString, kStringEsc, kUtf8 } state = kGround;
  bool osc = false;
  int utf8_left = 0;
  for (char ch : raw) {
    const auto b = static_cast<uint8_t>(ch);
    switch (state) {
      case kGround:
        if (b == 0x1b) state = kEsc;
        if (b >= 0xC0) {
          state = kUtf8;
          utf8_left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        }
        break;
      case kUtf8:
        if ((b & 0xC0) == 0x80 && --utf8_left > 0) break;
        state = (b & 0xC0) == 0x80 ? kGround : b == 0x1b ? kEsc : kGround;
        break;
      case kEsc:
        if (ch == '[') {
          state = kCsi;
        } else if (ch == 'P' || ch == '_' || ch == ']' || ch == '^' || ch == 'X') {
          state = kString;
          osc = ch == ']';
        } else if (b == 0x18 || b == 0x1a || (b >= 0x30 && b <= 0x7E)) {
          state = kGround;
        }
        break;
      case kCsi:
        if (b == 0x18 || b == 0x1a || (b >= 0x40 && b <= 0x7E)) state = kGround;
        if (b == 0x1b) state = kEsc;
        break;
      case kString:
        if (b == 0x1b) state = kStringEsc;
        if (b == 0x07 && osc) state = kGround;
        break;
      case kStringEsc:
        state = ch == '\\' ? kGround : b == 0x1b ? kStringEsc : kString;
        break;
    }
  }
  switch (state) {
    case kGround:
      return "";
    case kEsc:
      return "an escape sequence";
    case kCsi:
      return "a CSI";
    case kString:
    case kStringEsc:
      return "a string";
    case kUtf8:
      return "a UTF-8 character";
  }
  return "?";
}

// Reads until nothing has come for `quiet_ms` (for at most 50 times that).
void Settle(PtySession& s, int quiet_ms = 300) {
  int rounds = 0;
  for (size_t size = s.Raw().size() + 1; size != s.Raw().size() && rounds++ < 50;) {
    size = s.Raw().size();
    s.WaitUntil([] { return false; }, quiet_ms);
  }
}

struct CutScene {
  ScopedTempDir dir{false};
  size_t picture_size = 0;  // the bytes of one whole picture
};

// Shows a noisy file as the picture of `protocol`, then makes the program
// send the whole picture again (a new window size that still holds it)
// while the terminal reads nothing. Returns where the output then began.
size_t StartCutPicture(PtySession& s, CutScene& scene) {
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.Raw().find("\x1b_Ga=T") != std::string::npos ||
           s.Raw().find("\x1bP") != std::string::npos;
  })) << "no picture";
  Settle(s);
  scene.picture_size = s.Raw().size();
  const size_t mark = s.Raw().size();
  s.Resize(41, 100, 1000, 820);
  usleep(400 * 1000);  // the program writes and is held: nothing is read
  return mark;
}

SessionOptions PictureOptions(const CutScene& scene, const char* protocol) {
  SessionOptions options = In(scene.dir.path(), {"--graphics", protocol, "a.txt"});
  options.rows = 40;
  options.columns = 100;
  options.pixel_width = 1000;
  options.pixel_height = 800;
  return options;
}

const char* const kProtocols[] = {"kitty", "sixel"};

TEST(CutPictureE2e, ASignalInsideAPictureLeavesTheTerminalOnPlainGround) {
  for (const char* protocol : kProtocols) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP}) {
      SCOPED_TRACE(testing::Message() << protocol << " signal " << sig);
      CutScene scene;
      WriteFile(scene.dir.path(), "a.txt", NoisyFile(1));
      SessionOptions options = PictureOptions(scene, protocol);
      options.job_control = sig == SIGTSTP;
      PtySession s(options);
      const size_t mark = StartCutPicture(s, scene);
      if (sig == SIGTSTP) {
        s.Send("\x1a");
        ASSERT_TRUE(s.WaitUntil([&] { return s.State() == 'T'; })) << s.State();
        Settle(s);
      } else {
        s.Signal(sig);
        EXPECT_EQ(s.WaitExit(10000), 128 + sig);
      }
      // The picture was cut: far less than a whole one came after the mark.
      EXPECT_LT(s.Raw().size() - mark, scene.picture_size * 3 / 4)
          << "the picture was written whole, not cut";
      EXPECT_EQ(StrictParserState(s.Raw()), "");
      EXPECT_TRUE(s.ModesRestored());
      s.Feed("\r\nplain text after\r\n");
      EXPECT_TRUE(s.WaitForText("plain text after", 200)) << s.Screen();
      if (sig == SIGTSTP) {
        // Running again: a whole new picture, nothing of the cut one.
        const size_t resumed = s.Raw().size();
        s.Signal(SIGCONT);
        Settle(s);
        EXPECT_GT(s.Raw().size() - resumed, scene.picture_size / 2);
        // From a cleared window: the cells, then the picture over them.
        const std::string after = s.Raw().substr(resumed);
        const size_t clear = after.find("\x1b[H\x1b[2J");
        const size_t picture = std::min(after.find("\x1b_G"), after.find("\x1bP"));
        EXPECT_TRUE(after.rfind("\x1b[?25l", 0) == 0 && clear < picture &&
                    picture != std::string::npos)
            << "the rest of the cut picture was sent: "
            << testing::PrintToString(after.substr(0, 200));
        s.Signal(SIGTERM);
        EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
        EXPECT_EQ(StrictParserState(s.Raw()), "");
        EXPECT_TRUE(s.ModesRestored());
      }
    }
  }
}

// A terminal that reads nothing at all: the restore gives up and the
// program ends (or stops) all the same.
TEST(CutPictureE2e, ATerminalThatReadsNothingCannotHoldTheProgram) {
  for (const char* protocol : kProtocols) {
    for (int sig : {SIGTERM, SIGTSTP}) {
      SCOPED_TRACE(testing::Message() << protocol << " signal " << sig);
      CutScene scene;
      WriteFile(scene.dir.path(), "a.txt", NoisyFile(2));
      SessionOptions options = PictureOptions(scene, protocol);
      options.job_control = sig == SIGTSTP;
      PtySession s(options);
      StartCutPicture(s, scene);
      if (sig == SIGTSTP) {
        s.Send("\x1a");
      } else {
        s.Signal(sig);
      }
      const char want = sig == SIGTSTP ? 'T' : 'Z';
      bool reached = false;
      for (int i = 0; i < 100 && !reached; ++i) {
        usleep(10 * 1000);  // never reading
        reached = s.State() == want;
      }
      EXPECT_TRUE(reached) << "state " << s.State() << " after a second";
      if (sig == SIGTSTP) s.Signal(SIGCONT);
      s.Signal(SIGKILL);
      s.WaitExit();
    }
  }
}

}  // namespace
}  // namespace mview
