#include "tests/support/headless.h"

#include "console/console.h"
#include "viewer/driver.h"

namespace mview {

RunResult RunHeadless(const std::vector<std::string>& args, ScriptedTerminal& terminal) {
  RunResult result;
  Screen screen;
  Console console(screen, terminal);
  try {
    result.status = RunViewer(console, args, &result.unshown);
  } catch (const BreakStop&) {
    result.status = kBreakExitStatus;
  } catch (const FailureStop& stop) {
    result.failure = stop;
    result.status = stop.number;
  } catch (const OutOfKeys&) {
    result.out_of_keys = true;
    result.status = -1;
  }
  result.screen = screen;
  result.at_keys = terminal.screens_at_keys;
  result.inline_text = terminal.inline_text;
  result.keys_left = terminal.keys_left();
  return result;
}

std::string RowText(const Screen& screen, int row) {
  return std::string(reinterpret_cast<const char*>(screen.Row(row).ch), kColumns);
}

std::string RowAttrs(const Screen& screen, int row) {
  return std::string(reinterpret_cast<const char*>(screen.Row(row).attr), kColumns);
}

}  // namespace mview
