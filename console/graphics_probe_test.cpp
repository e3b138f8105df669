#include "console/graphics_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/terminal_replies.h"

namespace mview {
namespace {

GraphicsEnvironment Xterm() {
  GraphicsEnvironment env;
  env.term = "xterm-256color";
  return env;
}

const RecordedTerminal& Recorded(const std::string& name) {
  for (const RecordedTerminal& t : RecordedTerminals()) {
    if (name == t.name) return t;
  }
  ADD_FAILURE() << "no recording of " << name;
  static const RecordedTerminal kNone{"", {}};
  return kNone;
}

// A probe asked at time 0 and answered at `at` with the terminal's replies.
GraphicsProbe Answered(const RecordedTerminal& terminal, GraphicsEnvironment env = Xterm(),
                       int64_t at = 5) {
  GraphicsProbe probe(GraphicsMode::kAuto, env);
  std::string queries = probe.TakeQueries(0);
  EXPECT_EQ(queries.empty(), !probe.asks());
  for (const std::string& reply : terminal.replies) {
    probe.OnReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), at);
  }
  probe.Tick(at);
  return probe;
}

TEST(GraphicsProbeTest, RecordedAnswersMakeTheirChoices) {
  const struct {
    const char* terminal;
    GraphicsChoice choice;
  } kCases[] = {
      {"xterm", GraphicsChoice::kCells},  // no 4 in DA1, XTSMGRAPHICS fails
      {"xterm -ti vt340", GraphicsChoice::kSixel},
      {"foot", GraphicsChoice::kSixel},
      {"Konsole", GraphicsChoice::kKitty},  // kitty preferred over its sixel
      {"kitty", GraphicsChoice::kKitty},
      {"tmux", GraphicsChoice::kCells},  // asked from outside: it names itself
      {"tmux with sixel", GraphicsChoice::kCells},  // sixel by DA1 and XTSMGRAPHICS, yet tmux
      {"libvterm", GraphicsChoice::kCells},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.terminal);
    GraphicsProbe probe = Answered(Recorded(c.terminal));
    EXPECT_TRUE(probe.asks());
    ASSERT_TRUE(probe.choice().has_value());
    EXPECT_EQ(*probe.choice(), c.choice);
  }
}

TEST(GraphicsProbeTest, AnswersAreReadForTheirFacts) {
  GraphicsAnswers vt340;
  for (const std::string& r : Recorded("xterm -ti vt340").replies) {
    EXPECT_TRUE(ReadGraphicsReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), &vt340))
        << r;
  }
  EXPECT_TRUE(vt340.da1 && vt340.da1_sixel);
  EXPECT_EQ(vt340.version_text, "XTerm(379)");
  EXPECT_EQ(vt340.sixel_registers, 256);
  EXPECT_EQ(vt340.sixel_geometry, (PixelSize{480, 312}));
  EXPECT_FALSE(vt340.kitty_ok);

  GraphicsAnswers kitty;
  for (const std::string& r : Recorded("kitty").replies) {
    ReadGraphicsReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), &kitty);
  }
  EXPECT_TRUE(kitty.kitty_ok);
  EXPECT_FALSE(kitty.da1_sixel);
  EXPECT_EQ(kitty.cell, (PixelSize{9, 20}));

  // Not ours, or not OK: nothing learnt.
  for (const std::string r : {"\x1b_Gi=7;OK\x1b\\", "\x1b_Gi=31;EINVAL:bad\x1b\\",
                              "\x1b[>41;379;0c", "\x1b]11;rgb:0/0/0\x1b\\", "\x1b[24;80R"}) {
    GraphicsAnswers a;
    ReadGraphicsReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), &a);
    EXPECT_FALSE(a.kitty_ok || a.da1 || a.version) << testing::PrintToString(r);
  }
  // The kitty OK of another image id chooses nothing; DA1 with 4 but too
  // few registers is no sixel.
  GraphicsAnswers few;
  for (const std::string r : {"\x1b[?1;0;8S", "\x1b[?62;4c"}) {
    ReadGraphicsReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), &few);
  }
  EXPECT_EQ(ChooseGraphics(few), GraphicsChoice::kCells);
  few.sixel_registers = 16;
  EXPECT_EQ(ChooseGraphics(few), GraphicsChoice::kSixel);
}

TEST(GraphicsProbeTest, TheEnvironmentRulesPicturesOutWithoutAQuery) {
  const struct {
    const char* what;
    void (*set)(GraphicsEnvironment&);
    bool ruled_out;
  } kCases[] = {
      {"xterm", [](GraphicsEnvironment&) {}, false},
      {"TMUX", [](GraphicsEnvironment& e) { e.tmux = true; }, true},
      {"STY", [](GraphicsEnvironment& e) { e.screen = true; }, true},
      {"TERM=screen.xterm-256color",
       [](GraphicsEnvironment& e) { e.term = "screen.xterm-256color"; }, true},
      {"TERM=tmux-256color", [](GraphicsEnvironment& e) { e.term = "tmux-256color"; }, true},
      {"TERM=linux", [](GraphicsEnvironment& e) { e.term = "linux"; }, true},
      {"a virtual console", [](GraphicsEnvironment& e) { e.virtual_console = true; }, true},
      {"NO_COLOR", [](GraphicsEnvironment& e) { e.no_color = true; }, true},
      {"stdout no terminal", [](GraphicsEnvironment& e) { e.stdout_terminal = false; }, true},
      {"TERM=xterm-kitty", [](GraphicsEnvironment& e) { e.term = "xterm-kitty"; }, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GraphicsEnvironment env = Xterm();
    c.set(env);
    EXPECT_EQ(PicturesRuledOut(env), c.ruled_out);
    GraphicsProbe probe(GraphicsMode::kAuto, env);
    EXPECT_EQ(probe.asks(), !c.ruled_out);
    EXPECT_EQ(probe.TakeQueries(0).empty(), c.ruled_out);
    if (c.ruled_out) {
      EXPECT_EQ(probe.choice(), GraphicsChoice::kCells);
      EXPECT_FALSE(probe.RepliesExpected(0));
      EXPECT_FALSE(probe.outstanding());
    }
  }
  // Forced and off: known at once, wherever it runs; a forced protocol
  // still asks, so that an answer that does not confirm it is known, and
  // whatever the answer, the choice stays.
  GraphicsEnvironment tmux = Xterm();
  tmux.tmux = true;
  const struct {
    GraphicsMode mode;
    GraphicsChoice choice;
    bool asks;
  } kModes[] = {{GraphicsMode::kKitty, GraphicsChoice::kKitty, true},
                {GraphicsMode::kSixel, GraphicsChoice::kSixel, true},
                {GraphicsMode::kOff, GraphicsChoice::kCells, false}};
  for (const auto& m : kModes) {
    for (const GraphicsEnvironment& env : {Xterm(), tmux}) {
      GraphicsProbe probe(m.mode, env);
      EXPECT_EQ(probe.asks(), m.asks);
      EXPECT_EQ(probe.TakeQueries(0), m.asks ? GraphicsQueries() : "");
      EXPECT_EQ(probe.choice(), m.choice);
      const std::string da1 = "\x1b[?62;22c";  // no sixel, no kitty answer
      probe.OnReply(reinterpret_cast<const uint8_t*>(da1.data()), da1.size(), 10);
      probe.Tick(5000);
      EXPECT_EQ(probe.choice(), m.choice);
      EXPECT_EQ(probe.answers().da1, m.asks);
    }
  }
}

TEST(GraphicsProbeTest, QueriesGoOutOnceWithDa1Last) {
  GraphicsProbe probe(GraphicsMode::kAuto, Xterm());
  std::string q = probe.TakeQueries(0);
  EXPECT_EQ(q,
            "\x1b[>0q"
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
            "\x1b[?1;1;0S\x1b[?2;1;0S"
            "\x1b[16t"
            "\x1b[c");
  EXPECT_EQ(probe.TakeQueries(1), "");
}

// The answer wait, the late replies after DA1, and the end's wait.
TEST(GraphicsProbeTest, WithoutDa1InASecondTheRunStaysInCells) {
  GraphicsProbe probe(GraphicsMode::kAuto, Xterm());
  EXPECT_FALSE(probe.RepliesExpected(0));
  EXPECT_EQ(probe.MsUntilDue(0), -1);
  probe.TakeQueries(100);
  EXPECT_TRUE(probe.outstanding());
  EXPECT_TRUE(probe.RepliesExpected(100));
  EXPECT_EQ(probe.MsUntilDue(100), GraphicsProbe::kReplyWindowMs);
  probe.Tick(100 + GraphicsProbe::kReplyWindowMs - 1);
  EXPECT_FALSE(probe.choice().has_value());
  probe.Tick(100 + GraphicsProbe::kReplyWindowMs);
  EXPECT_EQ(probe.choice(), GraphicsChoice::kCells);
  // A kitty's answers after the wait change nothing.
  for (const std::string& r : Recorded("kitty").replies) {
    probe.OnReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), 1500);
  }
  EXPECT_EQ(probe.choice(), GraphicsChoice::kCells);
  EXPECT_FALSE(probe.outstanding());
}

TEST(GraphicsProbeTest, RepliesAreExpectedForASecondAfterTheLastReplyByte) {
  GraphicsProbe probe = Answered(Recorded("kitty"), Xterm(), 40);
  EXPECT_FALSE(probe.outstanding());
  EXPECT_TRUE(probe.RepliesExpected(40));
  EXPECT_TRUE(probe.RepliesExpected(40 + GraphicsProbe::kReplyWindowMs - 1));
  EXPECT_EQ(probe.MsUntilDue(40), GraphicsProbe::kReplyWindowMs);
  EXPECT_FALSE(probe.RepliesExpected(40 + GraphicsProbe::kReplyWindowMs));
  EXPECT_EQ(probe.MsUntilDue(40 + GraphicsProbe::kReplyWindowMs), -1);

  // Bytes of a reply every 900 ms keep the window open, for at most
  // kReplyWindowMaxMs after the queries; DA1 late in it still counts.
  GraphicsProbe slow(GraphicsMode::kAuto, Xterm());
  slow.TakeQueries(0);
  for (int64_t t = 900; t < GraphicsProbe::kReplyWindowMaxMs; t += 900) {
    ASSERT_TRUE(slow.RepliesExpected(t)) << t;
    slow.Tick(t);
    slow.NoteReplyBytes(t);
  }
  EXPECT_FALSE(slow.choice().has_value());
  EXPECT_EQ(slow.MsUntilDue(2700), GraphicsProbe::kReplyWindowMaxMs - 2700);
  const std::string da1 = "\x1b[?62;4c";
  slow.OnReply(reinterpret_cast<const uint8_t*>(da1.data()), da1.size(), 2900);
  EXPECT_EQ(slow.choice(), GraphicsChoice::kCells);  // DA1 came: no sixel registers
  EXPECT_FALSE(slow.RepliesExpected(GraphicsProbe::kReplyWindowMaxMs));
}

TEST(GraphicsProbeTest, WindowPixelsComeFromTheBestSource) {
  GraphicsAnswers none;
  EXPECT_FALSE(WindowPixels({}, 80, 25, none).known());
  GraphicsAnswers a;
  a.cell = PixelSize{9, 20};
  EXPECT_EQ(WindowPixels({}, 80, 25, a), (PixelSize{720, 500}));
  a.sixel_geometry = PixelSize{480, 312};
  EXPECT_EQ(WindowPixels({}, 80, 25, a), (PixelSize{480, 312}));
  EXPECT_EQ(WindowPixels({1280, 800}, 80, 25, a), (PixelSize{1280, 800}));
}

// Sizes beyond any window's are kept as absurd, never multiplied past it
// (the sanitizer build aborts on an overflow), and no picture fits them.
TEST(GraphicsProbeTest, AnAbsurdGeometryIsCells) {
  const PixelSize vga{720, 400};
  for (const char* reply : {"\x1b[6;99999999;99999999t", "\x1b[6;70000;9t", "\x1b[6;16;70000t",
                            "\x1b[?2;0;99999999;99999999S", "\x1b[?2;0;720;99999999S"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(reply)));
    GraphicsAnswers a;
    ASSERT_TRUE(ReadGraphicsReply(reinterpret_cast<const uint8_t*>(reply), std::strlen(reply), &a));
    for (int columns : {80, 300, 65535}) {
      const PixelSize window = WindowPixels({}, columns, 60, a);
      EXPECT_TRUE(window.known());
      EXPECT_LE(window.width, kMaxWindowPixels + 1);
      EXPECT_LE(window.height, kMaxWindowPixels + 1);
      EXPECT_FALSE(PictureFits(vga, window, 60)) << window.width << "x" << window.height;
    }
  }
  // A big cell in a window of many cells: the product is absurd, not wrapped.
  GraphicsAnswers a;
  a.cell = PixelSize{9999, 9999};
  EXPECT_EQ(WindowPixels({}, 300, 300, a), (PixelSize{kMaxWindowPixels + 1, kMaxWindowPixels + 1}));
}

TEST(GraphicsProbeTest, ThePictureFitsWithARowToSpare) {
  const PixelSize vga{720, 400};
  const struct {
    PixelSize window;
    int rows;
    bool fits;
  } kCases[] = {
      {{720, 425}, 25, true},                        // 17-pixel rows: 400 in 24 of them
      {{720, 400}, 25, false},                       // 16-pixel rows: all 25 needed
      {{720, 416}, 26, true},                        // exactly 25 rows, the 26th spare
      {{719, 500}, 25, false},                       // one column of pixels short
      {{639, 400}, 20, false},                       // kitty's window as recorded: too small
      {{1280, 800}, 25, true}, {{0, 0}, 25, false},  // unknown
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height << " " << c.rows);
    EXPECT_EQ(PictureFits(vga, c.window, c.rows), c.fits);
  }
}

}  // namespace
}  // namespace mview
