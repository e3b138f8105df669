// A batch of independent items worked on by several threads and finished
// one by one in input order on the calling thread, so that what a batch
// shows and leaves is what one worker would have: the work may run ahead,
// the finishing never does.
#ifndef MVIEW_RENDER_BATCH_H_
#define MVIEW_RENDER_BATCH_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mview {

/// The CPUs this process may run on (sched_getaffinity), at least 1.
int AvailableCpus();

/// While it lives, the file system of `directory` is synced (syncfs) every
/// quarter of a second on a thread of its own: a batch's outputs go to the
/// disk beside the work, so that the one sync that ends the batch (which
/// its exit status rests on) finds little left to wait for. Its failures
/// are that final sync's to report.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::string& directory);
  ~EarlyWriteback();
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

 private:
  void Run();
  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

/// Runs `work(i)` for each i in [0, count), in any order, on up to
/// `workers` threads (the calling thread one of them), a few items at a
/// time each; returns once all are done. For work on each item that only
/// looks (a file's status, its head), whose results are put together in
/// order afterwards. `work` must not throw.
void ForEachAtOnce(size_t count, int workers, const std::function<void(size_t)>& work);

/// Runs `work(i)` for i in [0, count) on `workers` threads (the calling
/// thread alone when `workers` <= 1) and hands each result to `finish(i,
/// result)` on the calling thread, in order of i. When `finish` returns
/// false, no further item is started or finished: the results already made
/// for later items go to `discard` instead. The work runs at most a window
/// of items ahead of the finishing. `work` must not throw.
template <typename Result>
void RunInOrder(size_t count, int workers, const std::function<Result(size_t)>& work,
                const std::function<bool(size_t, Result&)>& finish,
                const std::function<void(Result&)>& discard) {
  if (workers <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      Result r = work(i);
      if (!finish(i, r)) return;
    }
    return;
  }
  const size_t window = 16 * static_cast<size_t>(workers);
  std::mutex mutex;
  std::condition_variable made, room;
  std::vector<std::optional<Result>> results(count);
  size_t next = 0, finished = 0;
  bool stopped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        size_t i;
        {
          std::unique_lock<std::mutex> lock(mutex);
          room.wait(lock, [&] { return stopped || next >= count || next < finished + window; });
          if (stopped || next >= count) return;
          i = next++;
        }
        Result r = work(i);
        std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(r);
        made.notify_all();
      }
    });
  }
  for (size_t i = 0; i < count; ++i) {
    Result r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      made.wait(lock, [&] { return results[i].has_value(); });
      r = std::move(*results[i]);
      results[i].reset();
    }
    const bool go_on = finish(i, r);
    std::lock_guard<std::mutex> lock(mutex);
    finished = i + 1;
    if (!go_on) stopped = true;
    room.notify_all();
    if (!go_on) break;
  }
  for (std::thread& t : threads) t.join();
  for (std::optional<Result>& r : results) {
    if (r) discard(*r);
  }
}

}  // namespace mview

#endif  // MVIEW_RENDER_BATCH_H_
