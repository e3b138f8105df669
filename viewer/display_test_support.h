// What the display's tests share: a file drawn onto a screen model by a
// form of the display, screens compared, and the processor forms to take in
// turn.
#ifndef MVIEW_VIEWER_DISPLAY_TEST_SUPPORT_H_
#define MVIEW_VIEWER_DISPLAY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "console/screen.h"
#include "tests/support/headless.h"
#include "tests/support/same_screen.h"
#include "tests/support/temp_dir.h"
#include "viewer/display.h"

namespace mview {

using Draw = void (*)(Console&, std::string_view, ColourTable);

// The screen `draw` leaves for a file of `content`, in the default colour
// or mono table.
inline Screen Show(const std::string& content, bool colour = true, Draw draw = ViewFile) {
  ScopedTempDir dir;
  dir.Write("f", content);
  Settings settings = DefaultSettings();
  settings.use_colour = colour ? 1 : 0;
  Screen screen;
  ScriptedTerminal terminal;
  Console console(screen, terminal);
  draw(console, "f", ChosenTable(settings));
  return screen;
}

inline testing::AssertionResult SameScreen(const Screen& got, const Screen& want) {
  const std::string difference = ScreenDifference(got, want);
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

// ViewFile() and each form of it that this processor runs, taken in turn by
// the tests of many files.
inline std::vector<Draw> FastForms() {
  std::vector<Draw> forms = {ViewFile, ViewFilePortably};
#if defined(__x86_64__)
  if (ThisCpu().popcnt) {
    forms.push_back(ViewFileWithPopcnt);
  } else {
    std::printf("ViewFileWithPopcnt is not run: this processor has no popcnt\n");
  }
  if (ThisCpu().avx2 && ThisCpu().popcnt) {
    forms.push_back(ViewFileWithAvx2);
  } else {
    std::printf("ViewFileWithAvx2 is not run: this processor has no AVX2 and popcnt\n");
  }
#endif
  return forms;
}

}  // namespace mview

#endif  // MVIEW_VIEWER_DISPLAY_TEST_SUPPORT_H_
