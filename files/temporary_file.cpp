#include "files/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace mview {
namespace {

// Each temporary file being written has a slot, which a signal handler can
// read without a lock: the directory's descriptor and the name, valid while
// the state is kCreating or kLive. Several threads may each write a file,
// and a signal is taken by any thread but the ones making or renaming a
// file (they hold every signal meanwhile), so the handler cannot rely on
// the others standing still:
// - a file being made (kCreating) is waited for, as its open(2) may finish
//   after the handler would have looked (and even after the process is
//   killed, from inside the kernel);
// - once the process is ending (g_ending), no file is begun: a thread that
//   marks its slot kCreating and then sees g_ending makes nothing.
// Both are sequentially consistent, so either the handler sees the slot
// kCreating (and waits) or the thread sees g_ending (and stops).
constexpr size_t kTemporaryNameLength = 8;
constexpr int kSlotCount = 64;
enum SlotState { kFree, kClaimed, kCreating, kLive };

}  // namespace

struct TemporarySlot {
  std::atomic<int> state{kFree};
  int dir_fd = -1;
  char name[kTemporaryNameLength + 1] = {};
};

namespace {

TemporarySlot g_slots[kSlotCount];
std::atomic<int> g_ending{0};
static_assert(std::atomic<int>::is_always_lock_free, "slots are read in signal handlers");

// Signals whose default action ends the process; the real-time signals
// are added when the handlers are installed.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

void ForEachEndingSignal(void (*f)(int)) {
  for (int sig : kEndingSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

void RemoveThenEnd(int sig) {
  const int saved = errno;
  RemoveTemporaryFiles();
  struct sigaction plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  // Blocked while this handler runs: delivered, with the default action,
  // as it returns. A fault signal comes back by itself when the faulting
  // instruction runs again.
  raise(sig);
  errno = saved;
}

void InstallIfDefault(int sig) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveThenEnd;
  sigfillset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Blocks every signal while it lives, so that a file is never made or
// renamed without its slot saying so.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void RandomName(char* name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kTemporaryNameLength - 3];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                             static_cast<unsigned long long>(getpid()) << 20 ^ counter++;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  std::memcpy(name, "~MV", 3);
  for (size_t i = 0; i < sizeof bytes; ++i) name[3 + i] = kLetters[bytes[i] % 36];
  name[kTemporaryNameLength] = '\0';
}

}  // namespace

TemporaryFile::TemporaryFile(int dir_fd) : dir_fd_(dir_fd) {
  for (TemporarySlot& slot : g_slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kClaimed)) {
      slot_ = &slot;
      slot.dir_fd = dir_fd;
      break;
    }
  }
}

TemporaryFile::~TemporaryFile() {
  if (slot_ == nullptr) return;
  SignalsHeld held;
  if (slot_->state.load() == kLive) unlinkat(dir_fd_, slot_->name, 0);
  slot_->state.store(kFree);
}

int TemporaryFile::Create(mode_t mode, bool unnamed) {
  // An unnamed file is linked through its /proc/self/fd name, which needs
  // /proc; a file system without O_TMPFILE says so at the open.
  static const bool have_proc = access("/proc/self/fd", X_OK) == 0;
  if (unnamed && have_proc && g_ending.load() == 0) {
    const int fd = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      unnamed_fd_ = fd;
      return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
  }
  if (slot_ == nullptr) {
    errno = EAGAIN;  // more files at once than there are slots
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    SignalsHeld held;
    RandomName(slot_->name);
    slot_->state.store(kCreating);
    if (g_ending.load() != 0) {
      slot_->state.store(kClaimed);
      errno = EINTR;  // the process is ending
      return -1;
    }
    int fd = openat(dir_fd_, slot_->name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    const int err = errno;
    slot_->state.store(fd >= 0 ? kLive : kClaimed);
    if (fd >= 0) return fd;
    errno = err;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool TemporaryFile::RenameTo(const std::string& name, bool no_replace) {
  if (unnamed()) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", unnamed_fd_);
    return linkat(AT_FDCWD, path, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  SignalsHeld held;
  int done = -1;
  if (no_replace) {
    done = renameat2(dir_fd_, slot_->name, dir_fd_, name.c_str(), RENAME_NOREPLACE);
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without it: the plain rename, after a last look.
      struct stat st;
      if (fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
      }
      done = renameat(dir_fd_, slot_->name, dir_fd_, name.c_str());
    }
  } else {
    done = renameat(dir_fd_, slot_->name, dir_fd_, name.c_str());
  }
  if (done == 0) slot_->state.store(kClaimed);  // nothing left to remove
  return done == 0;
}

void InstallRemovingHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { ForEachEndingSignal(InstallIfDefault); });
}

void RemoveTemporaryFiles() {
  g_ending.store(1);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (TemporarySlot& slot : g_slots) {
    // An open(2) takes microseconds, or a journal commit; a file system
    // that hangs is not waited for beyond two seconds.
    while (slot.state.load() == kCreating) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > 2) break;
      sched_yield();
    }
    if (slot.state.load() == kLive) unlinkat(slot.dir_fd, slot.name, 0);
  }
}

}  // namespace mview
