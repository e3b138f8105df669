// Reading keys and the terminal's replies.
#include "console/tty_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/tty_signals.h"

namespace mview {

std::optional<Key> TtyTerminal::ReadKey(const Screen& screen) {
  uint8_t buffer[KeyReader::kReadMax];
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
    const bool expected = probe_.RepliesExpected(now);
    KeyReader::Event event = reader_.Next(now, expected);
    if (event.kind == KeyReader::Event::kReply) {
      TakeReply(reinterpret_cast<const uint8_t*>(event.reply.data()), event.reply.size(),
                event.at);
      continue;
    }
    if (event.kind == KeyReader::Event::kKey) return event.key;
    Show(screen, false);
    if (lost_) throw TerminalLost{};
    // The wait: for a key, the rest of a sequence or reply, or the probe.
    int64_t timeout = reader_.MsUntilDue(now);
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
    if (ready == 0) continue;
    // A break ends the wait: what is typed after it is the shell's.
    if (*BreakSignalFlag()) continue;
    if (fds[0].revents & POLLIN) {
      // Nothing to read without a hang-up: the input was flushed since poll.
      const bool hung_up = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
      int available = 0;
      if (!hung_up && ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) continue;
      ssize_t n = read(in_fd_, buffer, std::min(reader_.ReadSize(expected), sizeof buffer));
      if (n == 0 && !hung_up && available > 0) continue;  // flushed just now
      if (n > 0) {
        now = NowMs();
        reader_.Add(buffer, static_cast<size_t>(n), now, probe_.RepliesExpected(now));
        if (reader_.InReply()) probe_.NoteReplyBytes(now);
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
  reader_.Clear();
}

void TtyTerminal::TakeReply(const uint8_t* bytes, size_t count, int64_t now) {
  probe_.OnReply(bytes, count, now);
}

void TtyTerminal::AwaitAnswers() {
  const int64_t until = NowMs() + GraphicsProbe::kEndWaitMs;
  // Only answers that may still come are waited for, and only input shaped
  // like a reply is taken: a byte at a time, ending at the first key, so
  // that keys typed ahead reach the shell (all but that key's bytes, which
  // cannot be put back).
  bool typed = false;
  while (!typed && probe_.outstanding() && probe_.RepliesExpected(NowMs())) {
    int64_t now = NowMs();
    if (now >= until) break;
    // What is there: replies for the probe, keys dropped (the program is
    // ending); a reply cut short waits for its rest within the time left.
    for (KeyReader::Event e = reader_.Next(now, true); e.kind != KeyReader::Event::kNone;
         e = reader_.Next(now, true)) {
      if (e.kind == KeyReader::Event::kReply) {
        TakeReply(reinterpret_cast<const uint8_t*>(e.reply.data()), e.reply.size(), e.at);
      }
      typed = typed || e.kind == KeyReader::Event::kKey;
    }
    if (typed || !probe_.outstanding()) break;
    pollfd p{in_fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    int available = 0;
    if (ioctl(in_fd_, FIONREAD, &available) == 0 && available == 0) break;
    uint8_t byte;
    if (read(in_fd_, &byte, 1) != 1) break;
    reader_.Add(&byte, 1, NowMs(), true);
  }
}

}  // namespace mview
