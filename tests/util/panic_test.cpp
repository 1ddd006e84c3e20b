#include "util/panic.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace sorvik::util {
namespace {

TEST(Panic, IsNotCaughtWhereLibraryExceptionsBecomeErrors) {
    int line = 0;
    bool caught_as_std = false;
    try {
        try {
            line = __LINE__ + 1;
            panic("queue lost its writer");
        } catch (const std::exception&) {
            caught_as_std = true;
        }
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "queue lost its writer");
        EXPECT_EQ(p.where().line(), static_cast<std::uint_least32_t>(line));
        EXPECT_FALSE(p.frames().empty());
    }
    EXPECT_FALSE(caught_as_std);
}

TEST(Panic, AssertAndFormattedPanicSayWhatBroke) {
    try {
        SORVIK_ASSERT(1 + 1 == 3, "sum of {} is wrong", "two");
        FAIL() << "no panic";
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "assertion failed: 1 + 1 == 3: sum of two is wrong");
        EXPECT_NE(std::string(p.where().file_name()).find("panic_test.cpp"), std::string::npos);
    }
    try {
        SORVIK_PANIC("worker {} of {} missing", 3, 4);
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "worker 3 of 4 missing");
    }
    SORVIK_ASSERT(true, "never shown");
}

TEST(Panic, InformationFromEachKindOfFailure) {
    struct Case {
        std::string label;
        std::exception_ptr error;
        std::string message;
        bool located;
    };
    auto capture = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr{};
    };
    const std::vector<Case> cases = {
        {"panic", capture([] { panic("broken"); }), "broken", true},
        {"std exception", capture([] { throw std::out_of_range("index 9"); }), "index 9", false},
        {"not text", capture([] { throw 3.5; }), "(no message)", false},
        {"no exception", nullptr, "terminate called without an active exception", false},
    };
    for (const auto& c : cases) {
        PanicInfo info = panic_info_from(c.error);
        EXPECT_EQ(panic_message(info), c.message) << c.label;
        EXPECT_EQ(info.thread, "main") << c.label;
        EXPECT_EQ(!info.file.empty(), c.located) << c.label;
        if (!c.located) {
            EXPECT_EQ(panic_location(info), "unknown location");
        } else {
            EXPECT_NE(panic_location(info).find("panic_test.cpp:"), std::string::npos);
        }
        EXPECT_FALSE(info.frames.empty()) << c.label;
    }
}

TEST(Panic, BacktraceListsFramesWithTheirModule) {
    std::string text = format_backtrace(capture_backtrace());
    EXPECT_NE(text.find("   0: "), std::string::npos) << text;
    EXPECT_NE(text.find("libc.so"), std::string::npos) << text;
}

int g_hook_calls = 0;
void panicking_hook(const PanicInfo&) {
    ++g_hook_calls;
    panic("the hook itself broke");
}

TEST(Panic, AHookThatPanicsIsNotRunAgainAndDoesNotThrow) {
    PanicHook previous = set_panic_hook(&panicking_hook);
    g_hook_calls = 0;
    PanicInfo info;
    info.message = "first";
    EXPECT_NO_THROW(run_panic_hook(info));
    EXPECT_EQ(g_hook_calls, 1);
    set_panic_hook(previous);
}

void note_exit(int status) { std::fprintf(stderr, "exit recorder saw %d\n", status); }

[[noreturn]] void escape_main_with(void (*thrower)()) {
    install_terminate_handler();
    set_exit_recorder(&note_exit);
    // Throwing out of a noexcept function calls std::terminate with the stack still in place,
    // just as an exception that leaves main does.
    [thrower]() noexcept { thrower(); }();
    std::_Exit(0);
}

TEST(PanicDeathTest, MainThreadPanicReportsAndExitsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(escape_main_with([] { panic("main thread broke"); }), ::testing::ExitedWithCode(kPanicExitCode),
                "thread 'main' panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nmain thread broke\n"
                "exit recorder saw 101");
    EXPECT_EXIT(escape_main_with([] { throw std::runtime_error("nobody caught this"); }),
                ::testing::ExitedWithCode(kPanicExitCode), "panicked at unknown location:\nnobody caught this");
    EXPECT_EXIT(
        {
            install_terminate_handler();
            std::terminate();
        },
        ::testing::ExitedWithCode(kPanicExitCode), "terminate called without an active exception");
}

}  // namespace
}  // namespace sorvik::util
