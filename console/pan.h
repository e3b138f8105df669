// How the rows in view move in a window of fewer rows than the screen: the
// painter places them, the terminal is asked for them.
#ifndef MVIEW_CONSOLE_PAN_H_
#define MVIEW_CONSOLE_PAN_H_

namespace mview {

/// Panning a window of fewer rows than the screen at a wait that offers it.
enum class Pan {
  kOffered,  // the keys may pan from now on
  kOff,      // no longer: the view follows the cursor again
  kLineUp,   // the steps move the rows in view, which stay there until kOff
  kLineDown,
  kPageUp,
  kPageDown,
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_PAN_H_
