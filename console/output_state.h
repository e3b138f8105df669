// Where the bytes written to the terminal so far have left its parser: on
// plain ground, or inside an escape sequence, a CSI, a control string (DCS,
// APC, OSC) or a UTF-8 character begun; and whether a kitty transfer in
// chunks is under way. From that, the bytes that bring the terminal back to
// plain ground when the rest is never to be written. Pure: no I/O.
#ifndef MVIEW_CONSOLE_OUTPUT_STATE_H_
#define MVIEW_CONSOLE_OUTPUT_STATE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mview {

class OutputState {
 public:
  /// `utf8`: the terminal reads UTF-8 (else every byte is a character).
  explicit OutputState(bool utf8) : utf8_(utf8) {}

  /// The terminal has been sent `bytes`.
  void Advance(std::string_view bytes);
  /// Plain ground, and no kitty transfer open.
  bool ground() const { return state_ == kGround && !transfer_open_; }
  /// What ends what is open: the rest of the UTF-8 character (its bytes
  /// from `unwritten`, what was to follow), CAN for an escape sequence or
  /// CSI, ESC \ for a string; then, after a kitty transfer cut, its last
  /// chunk (empty) and the deletion of the image. Empty on ground.
  std::string Ending(std::string_view unwritten) const;
  /// Back to ground, as after Ending() was sent.
  void Reset();

 private:
  enum State { kGround, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape, kUtf8 };
  void EndString();

  bool utf8_;
  State state_ = kGround;
  int utf8_left_ = 0;  // continuation bytes still due
  // The string is an APC of the kitty graphics protocol: its keys so far
  // (up to ';'), and whether a chunk with more to come was the last sent.
  bool kitty_ = false;
  bool in_keys_ = false;
  std::string keys_;
  bool transfer_open_ = false;
  bool transfer_frame_ = false;  // ... of an animation frame (a=f)
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_OUTPUT_STATE_H_
