// mview: shows marked-up PC text files on an emulated 80 x 25 text screen.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/tty_terminal.h"
#include "files/failure.h"
#include "viewer/driver.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> args;
  if (argc > 1) args.emplace_back(argv[1]);  // further arguments are ignored

  std::string error;
  std::unique_ptr<mview::TtyTerminal> terminal = mview::TtyTerminal::Open(&error);
  if (!terminal) {
    std::fprintf(stderr, "mview: %s\n", error.c_str());
    return 1;
  }
  mview::Screen screen;
  mview::Console console(screen, *terminal);
  int status = 0;
  std::string report;
  try {
    status = mview::RunViewer(console, args);
  } catch (const mview::BreakStop&) {
    status = mview::kBreakExitStatus;
  } catch (const mview::FailureStop& stop) {
    report = mview::FailureReport(stop);
    status = stop.number;
  } catch (const mview::TerminalLost&) {
    // Nobody is left to tell: end as a hang-up ends a program.
    terminal->Close(nullptr);
    terminal.reset();
    std::signal(SIGHUP, SIG_DFL);
    std::raise(SIGHUP);
    return 1;
  }
  terminal->Close(&screen);
  terminal.reset();
  if (!report.empty()) {
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
  }
  return status;
}
