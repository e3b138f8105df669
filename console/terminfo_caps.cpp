/*
 * Turns the terminfo entry that setupterm() loads, plus TERM, COLORTERM and the locale, into one
 * TerminalDescription. DescribeTerminal loads the entry first, since the tiget lookups here read
 * what it loaded. Strings to be sent go through Capability or Padded, which resolve padding by
 * running tputs() into a shared sink pointer; key strings stay raw, to be matched against input.
 * With no entry found, the defaults in TerminalCaps stand and a warning is added.
 */
#include "console/terminfo_caps.h"

#include <langinfo.h>
// terminfo, without curses' screen handling
#include <curses.h>
#include <term.h>
#include <termcap.h>

#include <cstdlib>
#include <cstring>

// term.h defines macros named after capabilities; none may leak into ours.
#undef clear
#undef lines
#undef columns

namespace mview {
namespace {

// What tputs() writes, gathered: the capability with its padding done as
// the terminal's entry asks (no "$<...>" is ever sent as text).
std::string* g_tputs_sink = nullptr;

// tputs() hands its callback nothing but the character, so the target comes from g_tputs_sink,
// which must be set before the call.
int GatherChar(int c) {
  g_tputs_sink->push_back(static_cast<char>(c));
  return c;
}

std::string Padded(const char* capability) {
  std::string out;
  // A speed of 0 asks for no delay but the mandatory ones: pseudo-terminals
  // and emulators need no padding characters.
  ospeed = 0;
  // Set for this one call only: calls must not overlap, and the pointer must not outlive the local
  // string.
  g_tputs_sink = &out;
  tputs(capability, 1, GatherChar);
  g_tputs_sink = nullptr;
  return out;
}

// The capability's raw string (key strings, and cup before tparm).
std::string RawCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // terminfo's "not a string capability" is the pointer value -1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  // Absent, cancelled and empty capabilities all come back as an empty string, so callers need
  // only test empty().
  return value;
}

// A capability to send, its padding done.
std::string Capability(const char* name) {
  std::string raw = RawCapability(name);
  return raw.empty() ? raw : Padded(raw.c_str());
}

KeyStrings TerminfoKeys() {
  static const std::pair<const char*, uint8_t> kNames[] = {{"kcuu1", scan::kUp},
                                                           {"kcud1", scan::kDown},
                                                           {"kcub1", scan::kLeft},
                                                           {"kcuf1", scan::kRight},
                                                           {"khome", scan::kHome},
                                                           {"kend", scan::kEnd},
                                                           {"kpp", scan::kPgUp},
                                                           {"knp", scan::kPgDn},
                                                           {"kich1", scan::kInsert},
                                                           {"kdch1", scan::kDelete},
                                                           {"kf1", 59},
                                                           {"kf2", 60},
                                                           {"kf3", 61},
                                                           {"kf4", 62},
                                                           {"kf5", 63},
                                                           {"kf6", 64},
                                                           {"kf7", 65},
                                                           {"kf8", 66},
                                                           {"kf9", 67},
                                                           {"kf10", 68},
                                                           {"kf11", scan::kF11},
                                                           {"kf12", scan::kF12}};
  KeyStrings keys;
  for (const auto& [name, code] : kNames) {
    std::string value = RawCapability(name);
    // One-byte strings are left out, as are those not starting with ESC: a kdch1 of "\x7f" is
    // skipped, while "\x1b[3~" is kept.
    if (value.size() >= 2 && value[0] == '\x1b') keys.emplace_back(value, code);
  }
  return keys;
}

}  // namespace

std::optional<TerminalDescription> DescribeTerminal(int out_fd, std::string* error,
                                                    bool no_colour) {
  TerminalDescription description;
  TerminalCaps& caps = description.caps;
  int setup_error = 0;
  // With an error pointer given, setupterm() returns ERR for an unknown terminal; with a null one
  // it would print a message and exit the program.
  bool have_terminfo = setupterm(nullptr, out_fd, &setup_error) == OK;
  // The terminal's type as a message may show it: no control bytes.
  std::string term;
  if (const char* t = std::getenv("TERM")) {
    for (const char* c = t; *c != '\0'; ++c) {
      auto b = static_cast<unsigned char>(*c);
      term += b < 0x20 || b >= 0x7F ? '?' : static_cast<char>(b);
    }
  }
  int colours = 8;
  if (have_terminfo) {
    // Negative when the entry gives no number, which ends as monochrome below. The 8 above holds
    // only without an entry.
    colours = tigetnum(const_cast<char*>("colors"));
    std::string cup = RawCapability("cup");
    // tigetflag() gives -1 for a name that is no flag, hence the test for > 0 rather than for
    // non-zero.
    if (cup.empty() || tigetflag(const_cast<char*>("hc")) > 0) {
      *error = "this terminal (TERM=" + term +
               ") cannot place the cursor, so it cannot show the 80 x 25 screen; run mview in a "
               "terminal that can, or set TERM to the terminal's type (for example "
               "TERM=xterm-256color)";
      return std::nullopt;
    }
    // Captures cup by value because the function outlives this call inside the returned caps. Row
    // and column count from 0: with xterm's cup, (0, 0) becomes "\x1b[1;1H".
    caps.cursor_to = [cup](int row, int column) {
      return Padded(tparm(cup.c_str(), row, column, 0, 0, 0, 0, 0, 0, 0));
    };
    // Here and in the next three, a missing capability leaves the default in place instead of
    // blanking it.
    if (std::string s = Capability("clear"); !s.empty()) caps.clear = s;
    if (std::string s = Capability("civis"); !s.empty()) caps.hide_cursor = s;
    if (std::string s = Capability("cnorm"); !s.empty()) caps.show_cursor = s;
    if (std::string s = Capability("sgr0"); !s.empty()) caps.reset_attributes = s;
    caps.erases_in_background = tigetflag(const_cast<char*>("bce")) > 0;
  }
  // Direct colour where terminfo says so (RGB) or the terminal announces it.
  const char* colorterm = std::getenv("COLORTERM");
  bool direct = (have_terminfo && tigetflag(const_cast<char*>("RGB")) > 0) ||
                (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                          std::strcmp(colorterm, "24bit") == 0));
  // The first match wins: 256 colours give kDirect with COLORTERM=truecolor and kSixteen without.
  // A count below 8 stays monochrome even if direct colour is announced.
  caps.colours = direct && colours >= 8 ? ColourMode::kDirect
                 : colours >= 16        ? ColourMode::kSixteen
                 : colours >= 8         ? ColourMode::kEight
                                        : ColourMode::kMonochrome;
  // Comes last so that it overrides direct colour too.
  if (no_colour) caps.colours = ColourMode::kMonochrome;
  std::vector<std::string>& warnings = description.warnings;
  if (!have_terminfo) {
    warnings.push_back("mview: the terminal type " +
                       (term.empty() ? std::string("(TERM is not set)") : "'" + term + "'") +
                       " is not known to terminfo; drawing with standard ECMA-48 sequences\n");
  }
  // Reflects the locale in force now, so setlocale() must have run earlier for the user's
  // character set to show.
  const char* codeset = nl_langinfo(CODESET);
  caps.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  if (have_terminfo) description.keys = TerminfoKeys();
  return description;
}

}  // namespace mview
