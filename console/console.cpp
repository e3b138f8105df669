#include "console/console.h"

#include "console/draw_target.h"
#include "console/line_editor.h"

namespace mview {

Console::Console(Screen& screen, Terminal& terminal)
    : screen_(screen), terminal_(terminal), break_flag_(terminal.BreakFlag()) {}

void Console::Draw(const uint8_t* bytes, size_t count) {
  if (!taken_) terminal_.WriteInline(bytes, count, screen_.text_attribute());
  screen_.Write(bytes, count);
}

static_assert(DrawTarget<Console>);

void Console::ScrollUp() {
  screen_.ScrollUp();
  CheckBreak();
}

void Console::ClearScreen() {
  screen_.Clear();
  if (!taken_) {
    taken_ = true;
    terminal_.TakeOver(screen_);
    shown_at_ = std::chrono::steady_clock::now();
  }
}

void Console::ShowNowAndThen() {
  // Never more often: a file drawn within the time costs one clock read.
  constexpr auto kEvery = std::chrono::milliseconds(100);
  const auto now = std::chrono::steady_clock::now();
  if (now - shown_at_ < kEvery) return;
  terminal_.Present(screen_);
  shown_at_ = now;
}

void Console::SetTextColour(uint8_t colour) {
  uint8_t attr = (screen_.text_attribute() & 0x70) | (colour & 0x0F);
  if (colour >= 16) attr |= 0x80;
  screen_.set_text_attribute(attr);
}

void Console::WriteText(std::string_view text, int width) {
  int pad = width - static_cast<int>(text.size());
  if (pad > 0) WriteSpaces(static_cast<size_t>(pad));
  Draw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  CheckBreak();
}

void Console::WriteGlyphs(std::string_view cells, int width) {
  int pad = width - static_cast<int>(cells.size());
  if (pad > 0) WriteSpaces(static_cast<size_t>(pad));
  const auto* bytes = reinterpret_cast<const uint8_t*>(cells.data());
  if (!taken_) terminal_.WriteInlineGlyphs(bytes, cells.size(), screen_.text_attribute());
  screen_.WriteGlyphs(bytes, cells.size());
  CheckBreak();
}

void Console::WriteSpaces(size_t count) {
  if (taken_) {
    screen_.WriteSpaces(count);
    CheckBreak();
    return;
  }
  static constexpr uint8_t kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0) {
    size_t n = count < sizeof kBlanks ? count : sizeof kBlanks;
    Draw(kBlanks, n);
    count -= n;
  }
  CheckBreak();
}

void Console::WriteCells(PaddedBytes ch, PaddedBytes attrs) {
  if (taken_) {
    screen_.WriteCells(ch, attrs);
  } else {
    for (size_t i = 0; i < ch.size(); ++i) {
      SetTextAttribute(attrs.data()[i]);
      Draw(ch.data() + i, 1);
    }
  }
  CheckBreak();
}

void Console::RingBells(uint64_t count) {
  if (taken_) {
    screen_.RingBells(count);
  } else {
    static constexpr uint8_t kBell = 7;
    for (uint64_t i = 0; i < count; ++i) Draw(&kBell, 1);
  }
  CheckBreak();
}

void Console::WriteLineEnd() {
  static constexpr uint8_t kLineEnd[2] = {13, 10};
  Draw(kLineEnd, 2);
  CheckBreak();
}

Key Console::NextKey() {
  for (;;) {
    std::optional<Key> key = terminal_.ReadKey(screen_);
    shown_at_ = std::chrono::steady_clock::now();
    CheckBreak();
    if (key) return *key;
  }
}

bool Console::StopAsked() {
  if (*break_flag_) {
    terminal_.ClearBreak();
    return true;
  }
  if (!terminal_.KeyWaiting()) return false;
  const std::optional<Key> key = terminal_.ReadKey(screen_);
  if (!key) {
    terminal_.ClearBreak();
    return true;
  }
  return key->code == kEscKey && !key->extended();
}

void Console::ShowPage(const Page* page) {
  if (!taken_ && page != nullptr) ClearScreen();
  terminal_.ShowPage(page);
}

uint8_t Console::ReadKeystroke() {
  std::string text;
  return ReadKeystroke(&text);
}

uint8_t Console::ReadKeystroke(std::string* text) {
  text->clear();
  if (have_scan_) {
    have_scan_ = false;
    return scan_;
  }
  Key key = NextKey();
  if (key.extended()) {
    have_scan_ = true;
    scan_ = key.scan;
  }
  text->assign(reinterpret_cast<const char*>(key.text), key.text_size);
  return key.code;
}

std::string Console::ReadConsoleLine() {
  static constexpr uint8_t kErase[3] = {8, ' ', 8};
  static constexpr uint8_t kLineEnd[2] = {13, 10};
  LineEditor editor(*page_);
  for (;;) {
    // A scan code left by ReadKeystroke() belongs to an extended key.
    Key key = have_scan_ ? ExtendedKey(ReadKeystroke()) : NextKey();
    Echo echo;
    bool done = editor.Feed(key, echo);
    for (int i = 0; i < echo.erased; ++i) Draw(kErase, 3);
    // The typed characters as glyphs: a cell never moves the cursor.
    if (!echo.cells.empty()) WriteGlyphs(echo.cells);
    if (echo.line_end) Draw(kLineEnd, 2);
    CheckBreak();
    if (done) return editor.line();
  }
}

void Console::TakeBreak() {
  terminal_.PanView(Pan::kOff);
  terminal_.DiscardInput();
  have_scan_ = false;
  static constexpr uint8_t kCaretC[4] = {'^', 'C', 13, 10};
  Draw(kCaretC, 4);
  throw BreakStop{};
}

}  // namespace mview
