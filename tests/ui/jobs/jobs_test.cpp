#include "ui/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/testing.hpp"

namespace sorvik::ui::jobs {
namespace {

TEST(JobsTest, AResultIsTakenOnceAndEveryStoreAsksForAFrame) {
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    std::promise<void> go;
    auto gate = go.get_future().share();
    auto slot = JobSlot<int>::spawn(repaint, [gate](const ProgressFn& progress) {
        progress("Downloading", 0.5f);
        gate.wait();
        return 42;
    });
    ASSERT_TRUE(sorvik::testing::eventually([&] { return slot.progress() == Progress{"Downloading", 0.5f}; }));
    EXPECT_FALSE(slot.take_result()) << "still running";
    EXPECT_EQ(running_jobs(), 1u);
    go.set_value();
    ASSERT_TRUE(sorvik::testing::eventually([&] { return slot.has_result(); }));
    EXPECT_EQ(slot.take_result(), 42);
    EXPECT_FALSE(slot.take_result());
    EXPECT_EQ(repaint->requests().size(), 2u);  // the progress step and the result
    EXPECT_TRUE(sorvik::testing::eventually([] { return running_jobs() == 0; }));
}

TEST(JobsTest, ADroppedSlotDoesNotStopItsJob) {
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        auto slot = JobSlot<int>::spawn(repaint, [done](const ProgressFn&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done->store(true);
            return 1;
        });
    }
    EXPECT_TRUE(sorvik::testing::eventually([&] { return done->load(); }));
}

TEST(JobsTest, MeetingSizes) {
    sorvik::testing::TempDir tmp;
    std::filesystem::create_directories(tmp / "a" / "context");
    sorvik::testing::write_file(tmp / "a" / "mic.wav", std::string(1000, 'x'));
    sorvik::testing::write_file(tmp / "a" / "context" / "slides.pdf", std::string(500, 'y'));
    const auto sizes = meeting_sizes_job({{"a", tmp / "a"}, {"gone", tmp / "gone"}});
    EXPECT_EQ(sizes.at("a"), 1500u);
    EXPECT_EQ(sizes.at("gone"), 0u);
}

}  // namespace
}  // namespace sorvik::ui::jobs
