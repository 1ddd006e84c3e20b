// What the API client tests share: a scripted server that the service address points at, and
// retry waits that are recorded instead of slept.
#pragma once

#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "llm/api.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::llm::api {

struct ApiFixture {
    testing::HttpServer server;
    testing::EnvGuard openai{"SORVIK_OPENAI_BASE_URL", server.url()};
    testing::EnvGuard anthropic{"SORVIK_ANTHROPIC_BASE_URL", server.url() + "/"};
    testing::EnvGuard gemini{"SORVIK_GEMINI_BASE_URL", server.url()};
    std::vector<double> waits;

    Transport transport() {
        return Transport{.timeout_secs = 900, .stall_secs = 0, .sleep = [this](http::Seconds s) { waits.push_back(s.count()); }};
    }
    testing::RecordedRequest request(std::size_t i) const { return server.requests().at(i); }
    // The request's header lines as sent, without the host line whose port changes.
    std::string head(std::size_t i) const {
        const std::string raw = request(i).raw;
        std::string head = raw.substr(0, raw.find("\r\n\r\n") + 4);
        const std::size_t host = head.find("\r\nHost: ");
        if (host != std::string::npos) head.erase(host + 2, head.find("\r\n", host + 2) - host);
        return head;
    }
};

// A job bound to the calling thread with one AI request row, to see what the clients report.
struct BoundRow {
    activity::Job job = activity::new_job();
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};

    template <class F>
    auto run(F&& f) {
        return activity::enter_activity("notes", "1/1", "test", std::forward<F>(f));
    }
    activity::AiTask task() const { return activity::snapshot(job)->tasks.at(0); }
};

}  // namespace sorvik::llm::api
