// What terminfo and the environment say of the terminal: how to draw on it
// (cursor, clearing, colours, UTF-8) and which strings its keys send.
#ifndef MVIEW_CONSOLE_TERMINFO_CAPS_H_
#define MVIEW_CONSOLE_TERMINFO_CAPS_H_

#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/painter.h"

namespace mview {

struct TerminalDescription {
  TerminalCaps caps;
  KeyStrings keys;
  /// Lines for standard error, each with its end: what the user is to know
  /// of how the terminal is drawn on.
  std::vector<std::string> warnings;
};

/// Describes the terminal on `out_fd` from terminfo (TERM) and the
/// environment (COLORTERM, the locale's character set); `no_colour` draws
/// without colours, as NO_COLOR asks. Nothing, with `error` set, when the
/// terminal cannot show the screen at all.
std::optional<TerminalDescription> DescribeTerminal(int out_fd, std::string* error,
                                                    bool no_colour);

}  // namespace mview

#endif  // MVIEW_CONSOLE_TERMINFO_CAPS_H_
