#include "console/line_editor.h"

#include <algorithm>

#include "common/utf8.h"

namespace mview {
namespace {
constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBackspace = 8, kEnter = 13, kCtrlS = 19,
                  kEsc = 27;
}  // namespace

void LineEditor::DeleteLast(Echo& echo) {
  if (length_ == 0) return;
  --length_;
  ++echo.erased;
}

void LineEditor::RetypeOne(Echo& echo) {
  if (length_ >= greatest_) return;
  echo.cells += static_cast<char>(chars_[length_].cell);
  ++length_;
}

std::string LineEditor::line() const {
  std::string text;
  for (int i = 0; i < length_; ++i) {
    text.append(reinterpret_cast<const char*>(chars_[i].bytes), chars_[i].size);
  }
  return text;
}

bool LineEditor::Feed(Key key, Echo& echo) {
  if (key.extended()) return false;
  const bool character = key.text_size > 0;
  switch (character ? 0 : key.code) {
    case kEnter:
      echo.line_end = true;
      return true;
    case kBackspace:
    case kCtrlS:
      DeleteLast(echo);
      return false;
    case kEsc:
    case kCtrlA:
      while (length_ > 0) DeleteLast(echo);
      return false;
    case kCtrlD:
      RetypeOne(echo);
      return false;
    case kCtrlF:
      while (length_ < greatest_) RetypeOne(echo);
      return false;
    default:
      break;
  }
  if ((key.code < 32 && !character) || length_ >= kMaxLength) return false;
  Char& c = chars_[length_++];
  c.cell = key.code;
  if (key.text_size > 0) {
    std::copy(key.text, key.text + key.text_size, c.bytes);
    c.size = key.text_size;
    const Utf8Char u = DecodeUtf8(key.text, key.text_size);
    if (u.kind == Utf8Char::kChar) {
      c.cell = page_.ByteOf(u.code_point).value_or(page_.ReplacementByte());
    }
  } else {
    c.bytes[0] = key.code;
    c.size = 1;
  }
  greatest_ = std::max(greatest_, length_);
  echo.cells += static_cast<char>(c.cell);
  return false;
}

}  // namespace mview
