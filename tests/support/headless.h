// Runs the viewer without a terminal: keys from a script, screens kept.
#ifndef MVIEW_TESTS_SUPPORT_HEADLESS_H_
#define MVIEW_TESTS_SUPPORT_HEADLESS_H_

#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "files/failure.h"
#include "tests/support/scripted_terminal.h"

namespace mview {

struct RunResult {
  int status = 0;  // the exit status main would give
  std::optional<FailureStop> failure;
  bool out_of_keys = false;
  Screen screen;                // the last screen
  std::vector<Screen> at_keys;  // the screen at each key wait
  std::string inline_text;
  size_t keys_left = 0;
  std::vector<std::string> unshown;  // the lines for names that showed nothing
};

RunResult RunHeadless(const std::vector<std::string>& args, ScriptedTerminal& terminal);

/// Row `row` of `screen` as text, trailing blanks kept.
std::string RowText(const Screen& screen, int row);
/// Attributes of row `row`, one byte per column.
std::string RowAttrs(const Screen& screen, int row);

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_HEADLESS_H_
