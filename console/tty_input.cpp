// Reading keys and the terminal's replies.
#include "console/tty_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/tty_signals.h"

namespace mview {
namespace {

constexpr int kEscWaitMs = 40;
// How long the rest of a reply from the terminal is waited for: a string
// without its end by then is dropped.
constexpr int64_t kReplyWaitMs = 1000;

}  // namespace

std::optional<Key> TtyTerminal::ReadKey(const Screen& screen) {
  for (;;) {
    HandleSignals();
    if (*BreakSignalFlag()) return std::nullopt;
    if (lost_) throw TerminalLost{};
    if (page_resized_) {
      page_resized_ = false;
      return ExtendedKey(scan::kWindowChanged);
    }
    int64_t now = NowMs();
    probe_.Tick(now);
    if (dropping_string_) {
      // The rest of a string too long to wait for goes too, while replies
      // may come.
      bool ended = false;
      size_t rest = StringRest(input_.data(), input_.size(), &ended);
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(rest));
      if (ended || !probe_.RepliesExpected(now)) dropping_string_ = false;
    }
    if (!input_.empty() && !dropping_string_) {
      Decoded d = DecodeKey(input_.data(), input_.size(), keys_, esc_waited_, painter_.caps().utf8,
                            probe_.RepliesExpected(now));
      if (d.kind != Decoded::kNeedMore) {
        if (d.kind == Decoded::kIgnored) TakeReply(input_.data(), d.used, now);
        if (d.cut_off) dropping_string_ = true;
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(d.used));
        esc_waited_ = false;
        wait_since_ = -1;
        if (d.kind == Decoded::kKey) return d.key;
        continue;
      }
      if (wait_since_ < 0 || d.reply != reply_wait_) wait_since_ = now;
      reply_wait_ = d.reply;
    }
    Show(screen, false);
    if (lost_) throw TerminalLost{};
    // The wait: for a key, the rest of a sequence or reply, or the probe.
    int64_t timeout = -1;
    if (!input_.empty() && !dropping_string_) {
      timeout = std::max<int64_t>(wait_since_ + (reply_wait_ ? kReplyWaitMs : kEscWaitMs) - now, 0);
    }
    int64_t due = probe_.MsUntilDue(now);
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    // The next blink phase of a sixel picture.
    due = in_picture_ ? picture_->MsUntilDue(now) : -1;
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    const int wake_fd = SignalWakeFd();
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(timeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      lost_ = true;
      continue;
    }
    if (ready == 0) {
      // Only the wait for the rest of what is there running out makes it
      // final (a lone ESC, a reply dropped), not another time-out.
      now = NowMs();
      if (!input_.empty() && !dropping_string_ &&
          now - wait_since_ >= (reply_wait_ ? kReplyWaitMs : kEscWaitMs)) {
        esc_waited_ = true;
      }
      continue;
    }
    // A break ends the wait: what is typed after it is the shell's.
    if (*BreakSignalFlag()) continue;
    if (fds[0].revents & POLLIN) {
      // Nothing to read without a hang-up: the input was flushed since poll.
      const bool hung_up = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
      int available = 0;
      if (!hung_up && ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) continue;
      // A key's bytes at a time, outside replies: what is typed after the
      // last key the program reads stays in the terminal's input for the
      // shell, as the PC's keyboard buffer kept it.
      uint8_t buffer[256];
      const size_t size = probe_.RepliesExpected(NowMs()) ? sizeof buffer : 1;
      ssize_t n = read(in_fd_, buffer, size);
      if (n == 0 && !hung_up && available > 0) continue;  // flushed just now
      if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
        // More of a key sequence: its wait starts again, as each byte of it
        // may come up to the ESC wait after the last. A reply's wait counts
        // from its start.
        if (!reply_wait_) wait_since_ = -1;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        lost_ = true;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lost_ = true;
    }
  }
}

void TtyTerminal::DiscardInput() {
  // Only what was read: the terminal's own input is never flushed, so what
  // is typed after Ctrl-C (which the terminal flushed before it) goes to the
  // shell.
  input_.clear();
}

void TtyTerminal::TakeReply(const uint8_t* bytes, size_t count, int64_t now) {
  probe_.OnReply(bytes, count, now);
}

void TtyTerminal::AwaitAnswers() {
  const int64_t until = NowMs() + GraphicsProbe::kEndWaitMs;
  // Only answers that may still come are waited for, and only input shaped
  // like a reply is taken: a byte at a time, ending at the first that
  // starts no reply, so that keys typed ahead reach the shell (all but that
  // one byte, which cannot be put back).
  while (probe_.outstanding() && probe_.RepliesExpected(NowMs())) {
    int64_t now = NowMs();
    if (now >= until) break;
    // What is there: replies for the probe, keys dropped (the program is
    // ending); a reply cut short waits for its rest within the time left.
    while (!input_.empty()) {
      Decoded d = DecodeKey(input_.data(), input_.size(), keys_, false, painter_.caps().utf8,
                            /*replies_expected=*/true);
      if (d.kind == Decoded::kNeedMore) break;
      if (d.kind == Decoded::kIgnored) probe_.OnReply(input_.data(), d.used, now);
      input_.erase(input_.begin(), input_.begin() + static_cast<long>(d.used));
    }
    if (!probe_.outstanding()) break;
    pollfd p{in_fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    int available = 0;
    if (ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) break;
    uint8_t byte;
    if (read(in_fd_, &byte, 1) != 1) break;
    input_.push_back(byte);
    Decoded d = DecodeKey(input_.data(), input_.size(), keys_, false, painter_.caps().utf8,
                          /*replies_expected=*/true);
    if (d.kind == Decoded::kKey) break;  // typed, not a reply
  }
}

}  // namespace mview
