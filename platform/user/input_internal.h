// The input state that input.cpp (events to messages, the pump, caption moves,
// the screen-saver offer, key state) and focus.cpp (activation, focus, capture)
// share. All of it is guarded by Lock().
#pragma once

#include <deque>

#include "platform/user/user_internal.h"

namespace miniwin::user::detail {

struct ThreadInput {
  std::deque<backend::VideoEvent> raw;
  std::deque<MSG> ready;  // messages made from raw input, not yet taken
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND moving = nullptr;
  POINT grab{};
  POINT lastPointer{-100000, -100000};
  bool pumpInstalled = false;
};

// A thread's input state, made on first use.
ThreadInput& Input(DWORD thread);
// The foreground window, for all threads; null when none.
HWND& Foreground();

}  // namespace miniwin::user::detail
