#include "tests/support/scripted_terminal.h"

namespace mview {

ScriptedTerminal::ScriptedTerminal(std::vector<int> codes) { AddKeys(codes); }

void ScriptedTerminal::AddKeys(const std::vector<int>& codes) {
  for (int c : codes) {
    if (c == kBreakKey) {
      keys_.push_back({true, {}});
    } else {
      keys_.push_back({false, CharKey(static_cast<uint8_t>(c))});
    }
  }
}

void ScriptedTerminal::AddExtended(uint8_t scan) { keys_.push_back({false, ExtendedKey(scan)}); }

void ScriptedTerminal::WriteInline(const uint8_t* bytes, size_t count, uint8_t) {
  inline_text.append(reinterpret_cast<const char*>(bytes), count);
}

void ScriptedTerminal::WriteInlineGlyphs(const uint8_t* bytes, size_t count, uint8_t) {
  inline_text.append(reinterpret_cast<const char*>(bytes), count);
  inline_glyphs.append(reinterpret_cast<const char*>(bytes), count);
}

std::optional<Key> ScriptedTerminal::ReadKey(const Screen& screen) {
  if (at_key) at_key(key_reads);
  ++key_reads;
  if (keep_screens) screens_at_keys.push_back(screen);
  if (keys_.empty()) throw OutOfKeys();
  Scripted next = keys_.front();
  keys_.pop_front();
  if (next.brk) {
    break_ = 1;
    return std::nullopt;
  }
  return next.key;
}

}  // namespace mview
