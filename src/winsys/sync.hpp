// Waiting on a 32-bit word: a thread sleeps while the word holds a value until another thread
// changes it and wakes the sleepers (Linux futexes; WaitOnAddress plays this part on Windows).
// A wait may also end early (a signal, or a wake meant for another change): callers check the
// word again.
//
// Thread-safety: any thread may wait or wake at any time.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvik::winsys {

// Sleeps while `word` holds `expected`; returns at once when it no longer does.
void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t expected);

// Wakes every thread sleeping on `word`.
void wake_all_on_address(const std::atomic<std::uint32_t>& word);

}  // namespace sorvik::winsys
