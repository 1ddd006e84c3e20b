#include "util/thread.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <optional>

#include "util/log.hpp"
#include "util/panic.hpp"

namespace sorvik::util {

namespace {

constexpr std::size_t kSignalNameBytes = 64;
// Room for the crash handler: it formats numbers into small buffers and calls backtrace().
constexpr std::size_t kAltStackBytes = 64 * 1024;

thread_local std::string t_name;
// Trivially initialised, so a signal handler can read it without running TLS set-up code.
thread_local char t_signal_name[kSignalNameBytes] = {};
thread_local StackBounds t_stack{};

}  // namespace

std::string current_thread_name() {
    if (!t_name.empty()) return t_name;
    if (is_main_thread()) return "main";
    return "unnamed";
}

bool is_main_thread() { return ::gettid() == ::getpid(); }

std::string kernel_thread_name(std::string_view name) {
    if (name.size() <= kKernelThreadNameBytes) return std::string(name);
    std::size_t cut = kKernelThreadNameBytes;
    // Step back over UTF-8 continuation bytes so the cut falls before a whole character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    t_name = std::string(name);
    std::size_t n = std::min(name.size(), kSignalNameBytes - 1);
    std::memcpy(t_signal_name, name.data(), n);
    t_signal_name[n] = '\0';
    // A failure here only loses the name in tools such as top; the full name is kept above.
    (void)::pthread_setname_np(::pthread_self(), kernel_thread_name(name).c_str());
}

const char* current_thread_name_for_signal() { return t_signal_name; }

void note_current_thread_stack() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attr, &addr, &size) == 0) {
        t_stack.low = reinterpret_cast<std::uintptr_t>(addr);
        t_stack.high = t_stack.low + size;
    }
    ::pthread_attr_destroy(&attr);
}

StackBounds noted_thread_stack() { return t_stack; }

AltSignalStack::AltSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = std::max<std::size_t>(kAltStackBytes, static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
    size = (size + page - 1) / page * page;
    // One guard page below, so a handler that overruns faults instead of corrupting memory.
    void* mem = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) return;
    ::mprotect(mem, page, PROT_NONE);
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(mem) + page;
    ss.ss_size = size;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, size + page);
        return;
    }
    memory_ = mem;
    size_ = size + page;
}

AltSignalStack::~AltSignalStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, size_);
}

namespace detail {

struct ThreadState {
    std::string name;
    std::move_only_function<Status()> body;
    pthread_t thread{};
    bool joined = false;
    bool panicked = false;
    // Written by the thread just before it ends; read by the owner after pthread_join, or, for a
    // detached thread, by whichever of the two comes second (under `mutex`).
    std::optional<Status> result;
    std::mutex mutex;
    bool detached = false;
};


}  // namespace detail

namespace {

void log_uncollected(const std::string& name, const Status& result) {
    if (!result)
        log::get("sorvik::util")->error("thread '{}' ended with a failure its owner never collected: {}", name,
                                        result.error().full());
}

// The thread's outcome as its owner sees it: a failure its body returned gets the thread's name
// in front (a panic's text names the thread already).
Status outcome_of(detail::ThreadState& s) {
    Status result = s.result ? std::move(*s.result) : fail_fmt("thread '{}' ended without a result", s.name);
    if (!result && !s.panicked) result.error().context(fmt::format("thread '{}'", s.name));
    return result;
}

void* thread_entry(void* arg) {
    std::unique_ptr<std::shared_ptr<detail::ThreadState>> holder(static_cast<std::shared_ptr<detail::ThreadState>*>(arg));
    detail::ThreadState& s = **holder;
    set_current_thread_name(s.name);
    note_current_thread_stack();
    AltSignalStack alt_stack;

    Status result;
    try {
        // Moved out so the body's captures are destroyed here, inside the guard, on this thread.
        auto body = std::move(s.body);
        result = body();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind through
    } catch (...) {
        PanicInfo info = panic_info_from(std::current_exception());
        run_panic_hook(info);
        s.panicked = true;
        result = fail_fmt("thread '{}' panicked at {}: {}", s.name, panic_location(info), panic_message(info));
    }
    std::lock_guard lock(s.mutex);
    s.result = std::move(result);
    if (s.detached) log_uncollected(s.name, outcome_of(s));
    return nullptr;
}

}  // namespace

Result<JoinHandle> spawn_thread(std::string name, std::move_only_function<Status()> body) {
    auto state = std::make_shared<detail::ThreadState>();
    state->name = std::move(name);
    state->body = std::move(body);

    pthread_attr_t attr;
    if (int rc = ::pthread_attr_init(&attr); rc != 0)
        return fail(ErrorChain::os_errno(rc).context(fmt::format("starting thread '{}'", state->name)));
    ::pthread_attr_setstacksize(&attr, kThreadStackBytes);
    auto* arg = new std::shared_ptr<detail::ThreadState>(state);
    int rc = ::pthread_create(&state->thread, &attr, &thread_entry, arg);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return fail(ErrorChain::os_errno(rc).context(fmt::format("starting thread '{}'", state->name)));
    }
    return JoinHandle(std::move(state));
}

JoinHandle::JoinHandle(std::shared_ptr<detail::ThreadState> state) : state_(std::move(state)) {}

JoinHandle::JoinHandle(JoinHandle&& other) noexcept = default;

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
        join_and_log_failure();
        state_ = std::move(other.state_);
    }
    return *this;
}

JoinHandle::~JoinHandle() { join_and_log_failure(); }

void JoinHandle::join_and_log_failure() {
    if (!joinable()) return;
    log_uncollected(state_->name, join());
}

void JoinHandle::detach() {
    SORVIK_ASSERT(joinable(), "thread handle detached after a join or a move");
    ::pthread_detach(state_->thread);
    std::lock_guard lock(state_->mutex);
    state_->joined = true;
    state_->detached = true;
    // The thread may have ended already; then its failure is logged here.
    if (state_->result) log_uncollected(state_->name, outcome_of(*state_));
}

std::optional<Status> JoinHandle::join_within(std::chrono::milliseconds limit) {
    SORVIK_ASSERT(joinable(), "thread handle joined twice or after a move");
    // The monotonic clock: a change of the wall clock must not cut the wait short or stretch it.
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    const auto total = std::chrono::nanoseconds(limit) + std::chrono::seconds(until.tv_sec) +
                       std::chrono::nanoseconds(until.tv_nsec);
    until.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    until.tv_nsec = static_cast<long>((total - std::chrono::seconds(until.tv_sec)).count());
    const int rc = ::pthread_clockjoin_np(state_->thread, nullptr, CLOCK_MONOTONIC, &until);
    if (rc == ETIMEDOUT) return std::nullopt;
    if (rc != 0) return fail(ErrorChain::os_errno(rc).context(fmt::format("joining thread '{}'", state_->name)));
    state_->joined = true;
    return outcome_of(*state_);
}

bool JoinHandle::joinable() const { return state_ && !state_->joined; }

const std::string& JoinHandle::name() const {
    SORVIK_ASSERT(state_, "name() of a moved-from thread handle");
    return state_->name;
}

Status JoinHandle::join() {
    SORVIK_ASSERT(joinable(), "thread handle joined twice or after a move");
    if (int rc = ::pthread_join(state_->thread, nullptr); rc != 0)
        return fail(ErrorChain::os_errno(rc).context(fmt::format("joining thread '{}'", state_->name)));
    state_->joined = true;
    return outcome_of(*state_);
}

}  // namespace sorvik::util
