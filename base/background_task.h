// Work started beside the calling thread, where a thread can be had.
#pragma once

#include <functional>
#include <system_error>
#include <utility>

// The Windows programs are built with the win32 thread model, whose C++ library (GCC 12) has no
// std::thread, std::async or std::future: there the work runs on the calling thread.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define VRQ_HAS_THREADS 1
#include <future>
#else
#define VRQ_HAS_THREADS 0
#endif

namespace vrq {

// The result of work started by StartBeside: get() waits for the thread that runs it, or runs it
// there and then when no thread was started. Ask for it once.
template <class Result>
class BesideResult {
 public:
  explicit BesideResult(std::function<Result()> deferred) : deferred_(std::move(deferred)) {}
#if VRQ_HAS_THREADS
  explicit BesideResult(std::future<Result> started) : started_(std::move(started)) {}
#endif

  Result get() {
#if VRQ_HAS_THREADS
    if (started_.valid()) return started_.get();
#endif
    return deferred_();
  }

 private:
  std::function<Result()> deferred_;
#if VRQ_HAS_THREADS
  std::future<Result> started_;
#endif
};

// Runs `task` through `launch` (on a thread of its own); when no thread can be started, on the
// thread that asks for its result, at that moment. The result is the same either way.
template <class Task, class Launch>
auto StartBeside(Task task, Launch launch) -> BesideResult<decltype(task())> {
  using Result = decltype(task());
  try {
    return BesideResult<Result>(launch(task));
  } catch (const std::system_error&) {
    return BesideResult<Result>(std::function<Result()>(std::move(task)));
  }
}

template <class Task>
auto StartBeside(Task task) -> BesideResult<decltype(task())> {
#if VRQ_HAS_THREADS
  return StartBeside(std::move(task), [](Task& t) { return std::async(std::launch::async, t); });
#else
  return BesideResult<decltype(task())>(std::function<decltype(task())()>(std::move(task)));
#endif
}

}  // namespace vrq
