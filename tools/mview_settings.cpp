// mview-settings: the settings file editor.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "files/standard_descriptors.h"
#include "tools/settings_tool.h"

int main(int argc, char** argv) {
  // No temporary may become standard error and take its messages.
  mview::OpenStandardDescriptors();
  // Names in messages are quoted for the locale's terminal.
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int status = mview::RunSettingsTool(args, out, err, isatty(1) != 0);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
