#include "console/key_reader.h"

namespace mview {

std::string SevenBitReply(const uint8_t* b, size_t n) {
  std::string out(reinterpret_cast<const char*>(b), n);
  if (n == 0) return out;
  const char letter = b[0] == 0x90 ? 'P' : b[0] == 0x9B ? '[' : b[0] == 0x9D ? ']'
                      : b[0] == 0x9F ? '_' : 0;
  if (letter == 0) return out;
  out[0] = letter;
  out.insert(out.begin(), '\x1b');
  if (out.size() > 2 && static_cast<uint8_t>(out.back()) == 0x9C) {
    out.back() = '\x1b';
    out += '\\';
  }
  return out;
}

void KeyReader::Add(const uint8_t* bytes, size_t count, int64_t now, bool expected) {
  // What was there is decided by the time these came.
  Decide(now, expected);
  if (dropping_ && now - last_byte_at_ >= kReplyWaitMs) dropping_ = false;
  input_.insert(input_.end(), bytes, bytes + count);
  last_byte_at_ = now;
  // And these as they came: a reply begun while expected stays awaited.
  Decide(now, expected);
}

void KeyReader::Decide(int64_t now, bool expected) {
  wait_ms_ = -1;
  for (;;) {
    if (dropping_) {
      bool ended = false;
      const size_t rest = StringRest(input_.data(), input_.size(), dropping_csi_, &ended);
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(rest));
      if (!ended && now - last_byte_at_ < kReplyWaitMs) {
        wait_ms_ = kReplyWaitMs;
        return;
      }
      dropping_ = false;  // its end, or a second of silence
    }
    if (input_.empty()) return;
    // A reply begun while replies were expected is waited for whole, even
    // once the window has closed.
    const bool as_expected = expected || reply_begun_;
    Decoded d = DecodeKey(input_.data(), input_.size(), table_, false, utf8_, as_expected);
    if (d.kind == Decoded::kNeedMore) {
      reply_begun_ = d.reply && as_expected;
      const int64_t wait = d.reply ? kReplyWaitMs : kKeyWaitMs;
      if (now - last_byte_at_ < wait) {
        wait_ms_ = wait;
        return;
      }
      d = DecodeKey(input_.data(), input_.size(), table_, true, utf8_, as_expected);
    }
    reply_begun_ = false;
    Event e;
    e.at = last_byte_at_;
    if (d.kind == Decoded::kKey) {
      e.kind = Event::kKey;
      e.key = d.key;
    } else {
      e.kind = Event::kReply;
      e.reply = SevenBitReply(input_.data(), d.used);
    }
    if (d.cut_off) {
      dropping_ = true;
      dropping_csi_ = d.cut_csi;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(d.used));
    events_.push_back(std::move(e));
  }
}

KeyReader::Event KeyReader::Next(int64_t now, bool expected) {
  Decide(now, expected);
  if (events_.empty()) return Event{};
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

int64_t KeyReader::MsUntilDue(int64_t now) const {
  if (!events_.empty()) return 0;
  if (wait_ms_ < 0) return -1;
  return std::max<int64_t>(last_byte_at_ + wait_ms_ - now, 0);
}

bool KeyReader::InReply() const {
  if (dropping_) return true;
  if (input_.empty()) return false;
  const uint8_t b = input_[0];
  return b == 0x1b || b == 0x90 || b == 0x9B || b == 0x9D || b == 0x9F;
}

size_t KeyReader::ReadSize(bool expected) const {
  if (expected || dropping_) return kReadMax;
  if (input_.size() >= 2 && input_[0] == 0x1b) {
    const uint8_t second = input_[1];
    if (second == 'P' || second == '_' || second == ']') return kReadMax;
    if (second == '[' && input_.size() >= 3 && (input_[2] == '?' || input_[2] == '>')) {
      return kReadMax;
    }
  }
  if (!input_.empty() && input_[0] != 0x1b && InReply()) return kReadMax;  // 8-bit
  return 1;
}

void KeyReader::Clear() {
  input_.clear();
  events_.clear();
  dropping_ = false;
  reply_begun_ = false;
  wait_ms_ = -1;
}

}  // namespace mview
