// A language-model back-end for tests: records every request and gives one fixed answer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "llm/llm.hpp"

namespace sorvik::testing {

class OneAnswer : public llm::LlmBackend {
public:
    explicit OneAnswer(Result<std::string> answer) : answer_(std::move(answer)) {}
    std::string name() const override { return "openai:test"; }
    Result<std::string> complete(const llm::LlmRequest& request) const override {
        std::lock_guard lock(mutex_);
        asked.push_back(request);
        return answer_;
    }
    mutable std::vector<llm::LlmRequest> asked;

private:
    mutable std::mutex mutex_;
    Result<std::string> answer_;
};

}  // namespace sorvik::testing
