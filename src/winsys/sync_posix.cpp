#include "winsys/sync.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace sorvik::winsys {

namespace {

// The word is a std::atomic<std::uint32_t>, which has the size and layout of the plain word the
// kernel compares.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

long futex(const std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                     nullptr, 0);
}

}  // namespace

void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    (void)futex(word, FUTEX_WAIT, expected);
}

void wake_all_on_address(const std::atomic<std::uint32_t>& word) { (void)futex(word, FUTEX_WAKE, INT_MAX); }

}  // namespace sorvik::winsys
