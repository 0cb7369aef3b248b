// Work started beside the calling thread, where a thread can be had.
#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace vrq {

// Runs `task` through `launch` (on a thread of its own); when no thread can be started, on the
// thread that asks for its result, at that moment. The result is the same either way.
template <class Task, class Launch>
auto StartBeside(Task task, Launch launch) -> std::future<decltype(task())> {
  try {
    return launch(task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(task));
  }
}

template <class Task>
auto StartBeside(Task task) -> std::future<decltype(task())> {
  return StartBeside(std::move(task), [](Task& t) { return std::async(std::launch::async, t); });
}

}  // namespace vrq
