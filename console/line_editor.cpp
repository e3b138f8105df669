#include "console/line_editor.h"

#include <algorithm>

namespace mview {
namespace {
constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBackspace = 8, kEnter = 13, kCtrlS = 19,
                  kEsc = 27;
}  // namespace

void LineEditor::DeleteLast(std::string& echo) {
  if (length_ == 0) return;
  --length_;
  echo += "\b \b";
}

void LineEditor::RetypeOne(std::string& echo) {
  if (length_ >= greatest_) return;
  echo += static_cast<char>(chars_[length_]);
  ++length_;
}

bool LineEditor::Feed(Key key, std::string& echo) {
  if (key.extended()) return false;
  switch (key.code) {
    case kEnter:
      echo += "\r\n";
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
  if (key.code < 32 || length_ >= kMaxLength) return false;
  chars_[length_++] = key.code;
  greatest_ = std::max(greatest_, length_);
  echo += static_cast<char>(key.code);
  return false;
}

}  // namespace mview
