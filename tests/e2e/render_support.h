// What the renderer's end-to-end tests share: the examples, and the
// screen the viewer leaves for a file.
#ifndef MVIEW_TESTS_E2E_RENDER_SUPPORT_H_
#define MVIEW_TESTS_E2E_RENDER_SUPPORT_H_

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "tests/support/scripted_terminal.h"
#include "viewer/display.h"
#include "viewer/settings.h"

namespace mview {

// The screen the viewer leaves for the file at `path`, with the settings of
// the directory it is in (here: none, so the built-in tables).
inline Screen ViewedScreen(const std::string& path) {
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  console.SetTextAttribute(15);
  console.ClearScreen();
  ViewFile(console, path, ChosenTable(DefaultSettings()));
  return screen;
}

inline const std::string kExamples = MVIEW_EXAMPLES;
inline const char* const kExampleNames[] = {"1-welcome.txt", "2-boxes.txt", "3-long.txt"};

}  // namespace mview

#endif  // MVIEW_TESTS_E2E_RENDER_SUPPORT_H_
