#include "render/batch.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace mview {
namespace {

// Items worked on out of order (each sleeps a little, longer for some)
// are finished in order, each exactly once, by the calling thread; a stop
// finishes nothing more, and every result made past it is discarded.
TEST(BatchTest, ResultsAreFinishedInOrderAndAStopDiscardsTheRest) {
  for (int workers : {1, 2, 7}) {
    for (size_t stop_at : {size_t{1000}, size_t{300}, size_t{0}}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, stop at " << stop_at);
      std::atomic<int> worked{0};
      const std::thread::id caller = std::this_thread::get_id();
      std::vector<size_t> finished;
      std::set<size_t> discarded;
      const std::function<size_t(size_t)> work = [&](size_t i) {
        ++worked;
        std::this_thread::sleep_for(std::chrono::microseconds(i % 13 == 0 ? 300 : 10));
        return i * 3;
      };
      const std::function<bool(size_t, size_t&)> finish = [&](size_t i, size_t& r) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(r, i * 3);
        finished.push_back(i);
        return i != stop_at;
      };
      const std::function<void(size_t&)> discard = [&](size_t& r) {
        EXPECT_TRUE(discarded.insert(r / 3).second);
      };
      RunInOrder<size_t>(1000, workers, work, finish, discard);
      const size_t last = std::min<size_t>(stop_at, 999);
      ASSERT_EQ(finished.size(), last + 1);
      for (size_t i = 0; i < finished.size(); ++i) EXPECT_EQ(finished[i], i);
      for (size_t i : discarded) EXPECT_GT(i, last);
      EXPECT_EQ(static_cast<size_t>(worked.load()), finished.size() + discarded.size());
      // The work runs at most a window ahead of the finishing.
      EXPECT_LE(discarded.size(), 16u * static_cast<size_t>(workers));
    }
  }
}

// Each item is worked on exactly once, on no more threads than asked, and
// all are done when the call returns.
TEST(BatchTest, AtOnceEachItemIsWorkedOnceOnTheThreadsAsked) {
  for (int workers : {1, 3, 8}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{31}, size_t{5000}}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, " << count << " items");
      std::vector<std::atomic<int>> times(count);
      std::mutex mutex;
      std::set<std::thread::id> threads;
      ForEachAtOnce(count, workers, [&](size_t i) {
        ++times[i];
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(times[i].load(), 1) << i;
      EXPECT_LE(threads.size(), static_cast<size_t>(workers));
      if (workers == 1 && count > 0) {
        EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
      }
    }
  }
}

// The early syncs end with the batch, without waiting out their quarter
// second; a directory that cannot be opened has none.
TEST(BatchTest, EarlyWritebackEndsAtOnce) {
  for (const char* directory : {".", "/nonexistent/directory"}) {
    const auto start = std::chrono::steady_clock::now();
    { EarlyWriteback writeback(directory); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << directory;
  }
}

TEST(BatchTest, TheCpusAreThoseThisProcessMayRunOn) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(AvailableCpus(), CPU_COUNT(&set));
  EXPECT_GE(AvailableCpus(), 1);
}

}  // namespace
}  // namespace mview
