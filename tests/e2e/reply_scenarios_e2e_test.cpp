// The terminal's replies at every pace, as a user sees them: a walk of five
// files shows its first file while replies come in ways terminals and links
// send them, and none of them is taken for a key (the walk would go on, or
// end); typed Cyrillic and the Esc key pressed alone beside them stay keys.
// The terminal here answers nothing by itself: each row sends the replies,
// at times counted from the first screen (when the queries went out).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

struct Step {
  int at_ms;
  std::string bytes;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  // What the row types, after its replies: nothing, or keys it then
  // expects to have acted (Cyrillic at the name prompt, Esc ending the walk).
  enum Expect { kNoKey, kCyrillicTyped, kEscEnds } expect = kNoKey;
};

// One byte of `reply` every `gap_ms` from `at_ms`.
std::vector<Step> ByteByByte(const std::string& reply, int at_ms, int gap_ms) {
  std::vector<Step> steps;
  for (size_t i = 0; i < reply.size(); ++i) {
    steps.push_back({at_ms + static_cast<int>(i) * gap_ms, reply.substr(i, 1)});
  }
  return steps;
}

// A DCS of `size` bytes in pieces of `piece` bytes over `over_ms`.
std::vector<Step> LongDcs(size_t size, size_t piece, int at_ms, int over_ms) {
  const std::string dcs = "\x1bP>|" + std::string(size, 'x') + "\x1b\\";
  std::vector<Step> steps;
  const size_t pieces = (dcs.size() + piece - 1) / piece;
  for (size_t k = 0; k < pieces; ++k) {
    steps.push_back({at_ms + static_cast<int>(k * static_cast<size_t>(over_ms) / pieces),
                     dcs.substr(k * piece, piece)});
  }
  return steps;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> rows;
  // A private CSI over 4 KiB: dropped whole, its tail too.
  std::string long_csi = "\x1b[?";
  while (long_csi.size() < 5000) long_csi += "1;";
  rows.push_back({"private CSI over 4 KiB", {{50, long_csi + "c"}}});
  // A reply a byte every 60 ms: the window stays open after each byte.
  rows.push_back({"a byte every 60 ms", ByteByByte("\x1b[?64;1;2;6;22c", 50, 60)});
  // ESC, a 60 ms pause, then the rest.
  rows.push_back({"ESC then the rest 60 ms later", {{50, "\x1b"}, {110, "[?62;4;22c"}}});
  // After the window: split, and over 256 bytes in one.
  rows.push_back({"after the window, split",
                  {{3500, "\x1bP>|XTe"}, {3510, "rm(379)\x1b\\"}, {3600, "\x1b["}, {3610, "?62;c"}}});
  rows.push_back({"after the window, over 256 bytes",
                  {{3500, "\x1bP>|" + std::string(600, 'v') + "\x1b\\"}}});
  // kitty's error reply, late and in pieces.
  rows.push_back({"late kitty error in pieces",
                  {{3500, "\x1b_Gi=31;ENO"}, {3700, "TSUPPORTED:no"}, {3900, "\x1b\\"}}});
  // A DCS of 1 MB over 2.5 s.
  rows.push_back({"1 MB DCS over 2.5 s", LongDcs(1 << 20, 4096, 50, 2500)});
  // 8-bit C1 replies.
  rows.push_back({"8-bit C1 replies", {{50, "\x90>|XTerm(379)\x9c"}, {80, "\x9b?64;1c"}}});
  // A DA1 inside an unfinished DCS, late.
  rows.push_back(
      {"DA1 inside an unfinished DCS", {{3500, "\x1bP>|XTerm(379)"}, {3510, "\x1b[?64;1c"}}});
  // Beside them: Cyrillic typed in the window, and Esc alone.
  rows.push_back({"Cyrillic typed", {{50, "\xd0\x9f\xd1\x80\xd0\x98\xd0\xb2\xd0\x95\xd1\x82"}},
                  Scenario::kCyrillicTyped});
  rows.push_back({"Esc alone in the window", {{100, "\x1b"}}, Scenario::kEscEnds});
  rows.push_back({"Esc alone after the window", {{3500, "\x1b"}}, Scenario::kEscEnds});
  return rows;
}

void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

class ReplyScenariosE2e : public testing::TestWithParam<Scenario> {};

void Play(PtySession& s, const std::vector<Step>& steps) {
  const auto start = std::chrono::steady_clock::now();
  for (const Step& step : steps) {
    for (;;) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      if (elapsed >= step.at_ms) break;
      s.WaitUntil([] { return false; }, static_cast<int>(std::min<int64_t>(step.at_ms - elapsed, 20)));
    }
    s.Send(step.bytes);
  }
}

TEST_P(ReplyScenariosE2e, NoReplyIsAKey) {
  const Scenario& row = GetParam();
  ScopedTempDir dir(false);
  for (char c = 'a'; c <= 'e'; ++c) WriteFile(dir.path(), std::string(1, c) + ".txt", std::string("file ") + c + "\r\n");
  SessionOptions options =
      In(dir.path(), row.expect == Scenario::kCyrillicTyped ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"*.txt"});
  options.answer = false;
  PtySession s(options);
  if (row.expect == Scenario::kCyrillicTyped) {
    ASSERT_TRUE(s.WaitForText("Enter filename (or mask):")) << s.Screen();
  } else {
    ASSERT_TRUE(s.WaitForRow(1, "file a")) << s.Screen();
  }
  Play(s, row.steps);
  if (row.expect == Scenario::kEscEnds) {
    // The Esc key, told from a reply by its wait: the walk ends at once.
    EXPECT_EQ(s.WaitExit(1500), 0) << s.Screen();
    return;
  }
  // Every wait for a reply's rest has run out.
  s.WaitUntil([] { return false; }, 1300);
  if (row.expect == Scenario::kCyrillicTyped) {
    // Six characters, none of them in the PC's set: six glyphs of none.
    EXPECT_TRUE(s.WaitForText("Enter filename (or mask): \u25a0\u25a0\u25a0\u25a0\u25a0\u25a0", 500))
        << s.Screen();
    s.Send("\r");
    EXPECT_TRUE(s.WaitForText("NOT found")) << s.Screen();
    EXPECT_EQ(s.WaitExit(), 1);
    return;
  }
  EXPECT_EQ(s.Row(1), "file a") << "a reply was taken for a key";
  EXPECT_EQ(s.WaitExit(50), -1) << "a reply ended the walk";
  // Keys still act.
  s.Send("x");
  EXPECT_TRUE(s.WaitForRow(1, "file b")) << s.Screen();
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyScenariosE2e, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& row) {
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace mview
