// What terminals answered to the graphics queries, byte for byte, for the
// tests of the key decoder and of the graphics probe. xterm 379 (as it
// starts, and with -ti vt340 and 256 colour registers), kitty 0.26.5, tmux
// 3.3a were recorded under Xvfb; foot's, Konsole's and a sixel-built tmux
// 3.4's answers are the ones reported by hand (their DA1 and XTSMGRAPHICS,
// kitty's OK, XTVERSION); libvterm is
// what the end-to-end harness answers.
#ifndef MVIEW_TESTS_SUPPORT_TERMINAL_REPLIES_H_
#define MVIEW_TESTS_SUPPORT_TERMINAL_REPLIES_H_

#include <string>
#include <vector>

namespace mview {

struct RecordedTerminal {
  const char* name;
  /// The answers in the order they came, one string each.
  std::vector<std::string> replies;
};

inline const std::vector<RecordedTerminal>& RecordedTerminals() {
  static const std::vector<RecordedTerminal> kTerminals = {
      {"xterm",
       {"\x1bP>|XTerm(379)\x1b\\", "\x1b[?1;3S", "\x1b[?2;3S",
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}},
      {"xterm -ti vt340",
       {"\x1bP>|XTerm(379)\x1b\\", "\x1b[?1;0;256S", "\x1b[?2;0;480;312S",
        "\x1b[?63;1;2;4;6;9;15;16;22;28c"}},
      {"foot", {"\x1b[?1;0;1024S", "\x1b[?62;4;22c"}},
      {"Konsole", {"\x1b_Gi=31;OK\x1b\\", "\x1b[?62;1;4c"}},
      {"kitty",
       {"\x1bP>|kitty(0.26.5)\x1b\\", "\x1b_Gi=31;OK\x1b\\", "\x1b[6;20;9t", "\x1b[?62;c"}},
      {"tmux", {"\x1bP>|tmux 3.3a\x1b\\", "\x1b[?1;2c"}},
      // tmux built with sixel: it lists 4 and answers XTSMGRAPHICS for
      // itself, yet passes no picture of ours through to the terminal
      // outside it.
      {"tmux with sixel",
       {"\x1bP>|tmux 3.4\x1b\\", "\x1b[?1;0;1024S", "\x1b[?2;0;800;600S",
        "\x1b[?1;2;4c"}},
      {"libvterm", {"\x1b[?1;2c"}},
  };
  return kTerminals;
}

/// Every reply above, and the others a terminal may send: a failed kitty
/// query, OSC answers ended by ST and by BEL, status and cursor reports.
inline const std::vector<std::string>& AllTerminalReplies() {
  static const std::vector<std::string> kReplies = [] {
    std::vector<std::string> all;
    for (const RecordedTerminal& t : RecordedTerminals()) {
      all.insert(all.end(), t.replies.begin(), t.replies.end());
    }
    for (const char* other :
         {"\x1b_Gi=31;EINVAL:Zero width/height not allowed\x1b\\",
          "\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1b]10;rgb:aaaa/aaaa/aaaa\a", "\x1b[0n",
          "\x1b[?10n", "\x1b[24;80R", "\x1b[>41;379;0c", "\x1bP1$r0m\x1b\\"}) {
      all.emplace_back(other);
    }
    return all;
  }();
  return kReplies;
}

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_TERMINAL_REPLIES_H_
