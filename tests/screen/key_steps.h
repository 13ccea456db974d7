// Scripted answers for a program run on the memory console.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "platform/console.h"

namespace kiv {

struct KeySteps {
  std::deque<std::function<void()>> pending;

  // Each time the program waits for a key and none is queued, the next step
  // runs (it looks at the screen and queues keys). Running out of steps fails.
  void steps(std::deque<std::function<void()>> list) {
    pending = std::move(list);
    console_memory_set_exhausted_handler([this] {
      if (pending.empty()) throw ConsoleScriptExhausted{};
      auto step = std::move(pending.front());
      pending.pop_front();
      step();
    });
  }
};

}  // namespace kiv
