#include "render/batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace mview {

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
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
