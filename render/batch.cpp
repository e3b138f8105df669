#include "render/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace mview {

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

EarlyWriteback::EarlyWriteback(const std::string& directory)
    : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
}

EarlyWriteback::~EarlyWriteback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void EarlyWriteback::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
    lock.unlock();
    syncfs(fd_);
    lock.lock();
  }
}

void ForEachAtOnce(size_t count, int workers, const std::function<void(size_t)>& work) {
  constexpr size_t kAtATime = 32;
  std::atomic<size_t> next{0};
  auto take = [&] {
    for (size_t from; (from = next.fetch_add(kAtATime)) < count;) {
      for (size_t i = from; i < std::min(count, from + kAtATime); ++i) work(i);
    }
  };
  const size_t threads =
      std::min<size_t>(workers > 1 ? static_cast<size_t>(workers) : 1, count / kAtATime + 1);
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(take);
  take();
  for (std::thread& t : helpers) t.join();
}

}  // namespace mview
