// A Terminal for headless tests: keys come from a script, nothing is shown.
#ifndef MVIEW_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
#define MVIEW_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace mview {

/// Thrown when the program waits for a key the script does not have.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("the program waited for a key past the script") {}
};

class ScriptedTerminal : public Terminal {
 public:
  /// A key code of kBreakKey raises the break flag instead of being read.
  static constexpr int kBreakKey = -1;

  explicit ScriptedTerminal(std::vector<int> codes = {});
  void AddKeys(const std::vector<int>& codes);
  void AddExtended(uint8_t scan);

  void WriteInline(const uint8_t* bytes, size_t count, uint8_t attr) override;
  /// Recorded in inline_text as WriteInline() records cells, and in
  /// inline_glyphs alone.
  void WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t attr) override;
  void TakeOver(const Screen&) override { taken = true; }
  void Present(const Screen&) override {}
  std::optional<Key> ReadKey(const Screen& screen) override;
  void DiscardInput() override { keys_.clear(); }
  const volatile sig_atomic_t* BreakFlag() const override { return &break_; }

  /// Each ReadKey call, with the screen as it stood then (unless
  /// keep_screens is false).
  std::vector<Screen> screens_at_keys;
  bool keep_screens = true;
  /// Called at each ReadKey with the number of keys read before it: for a
  /// test to change the world while the program waits.
  std::function<void(size_t)> at_key;
  size_t key_reads = 0;
  std::string inline_text;
  std::string inline_glyphs;
  bool taken = false;
  size_t keys_left() const { return keys_.size(); }

 private:
  struct Scripted {
    bool brk;
    Key key;
  };
  std::deque<Scripted> keys_;
  volatile sig_atomic_t break_ = 0;
};

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
