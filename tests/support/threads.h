// Runs a function on several threads at once and waits for all of them.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

// Calls the one shared body concurrently, once per index from 0 to count - 1, each on its own
// thread.
inline void run_on_threads(int count, const std::function<void(int)>& body) {
  struct start {
    const std::function<void(int)>* body;
    int index;
  };
  // Sized up front: threads keep pointers to elements, which growth would move.
  std::vector<start> starts(count);
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    starts[i] = {&body, i};
    threads.push_back(CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* s = static_cast<start*>(p);
          (*s->body)(s->index);
          return 0;
        },
        &starts[i], 0, nullptr));
  }
  // Running threads still use starts and body; one wait takes at most 64 handles.
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE thread : threads) {
    CloseHandle(thread);
  }
}
