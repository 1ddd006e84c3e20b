/*
 * Builds a window App over a headless runner and fake services, with its data in a temporary
 * folder. The constructor points SORVIK_HOME at that folder and writes the settings, so both are
 * in place before start creates the App. Meetings and recorder state go through the program's own
 * save and write functions.
 */
#include "app_fixture.hpp"

#include <gtest/gtest.h>

#include "daemon_files/files.hpp"
#include "paths/paths.hpp"

namespace sorvik::ui::app::testing {

namespace fs = std::filesystem;

// The initializer of env_ reads home_, so home_ must stay declared before it in the class.
AppFixture::AppFixture(std::string config_text, headless::RunnerOptions options)
    : runner(options),
      env_("SORVIK_HOME", (home_.path() / "data").string()),
      no_update_url_("SORVIK_UPDATE_URL", std::nullopt) {
    fs::create_directories(home_.path() / "data");
    write_config(config_text);
}

AppFixture::~AppFixture() {
    // The frame callback dereferences app_, so it is detached before the App is destroyed.
    runner.on_frame(nullptr);
    app_.reset();
}

App& AppFixture::start(gpu::WindowRequest request) {
    app_ = create_app(AppParts{runner.gui(), std::move(request), slot, fakes.services(), "Test GPU", nullptr});
    // The system's checks would probe this machine's devices and AI tools: the window's tests
    // see no rows unless they give some.
    app_->setup.run_checks = [] { return std::vector<health::HealthCheck>{}; };
    // Set only once app_ exists and its checks are replaced, since the callback draws through app_
    // on each frame.
    runner.on_frame([this](widgets::Gui& g) { frame(*app_, g); });
    return *app_;
}

void AppFixture::write_config(const std::string& text) {
    sorvik::testing::write_file(home_.path() / "data" / "config.toml", text);
}

meeting::MeetingEntry AppFixture::add_meeting(const std::string& title, std::string_view when) {
    const auto at = model::parse_datetime(when);
    EXPECT_TRUE(at.has_value()) << when;
    auto m = meeting::create_at(config::default_config(), title, model::Recorded{}, "", *at);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().full());
    // Set before save, so the stored meeting and the returned copy carry the same status.
    m->meta.status = model::MeetingStatus::Recorded;
    EXPECT_TRUE(meeting::save(*m).has_value());
    return *m;
}

void AppFixture::write_state(const std::string& state, std::vector<std::string> apps, double elapsed_secs) {
    daemon_files::DaemonState s;
    s.pid = 1;
    s.state = state;
    s.apps = std::move(apps);
    s.elapsed_secs = elapsed_secs;
    s.updated_at = model::DateTime::now();
    // ASSERT_TRUE returns from this function only; the calling test runs on after a failed write.
    ASSERT_TRUE(daemon_files::write_json_daemon_state(paths::daemon_state_file(), s).has_value());
}

daemon_files::Control AppFixture::control() const { return daemon_files::read_control_or_default(paths::daemon_control_file()); }

}  // namespace sorvik::ui::app::testing
