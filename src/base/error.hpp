// Failures as values. Every operation that can fail returns Result<T>; the leaf records the
// cause and each caller on the way up puts one short context in front of it.
//
// Thread-safety: an ErrorChain is a plain value. It may be moved to another thread; it is never
// shared while it changes.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace sorvik {

// What kind of failure one link of a chain is. Context links are `Context`; a caller can ask
// whether a kind is anywhere in the chain (a cancelled job is told from a failed one that way).
enum class ErrorKind {
    Context,
    Message,   // a message the program made itself
    Os,        // an operating-system error
    Json,
    Toml,
    Http,
    Zip,
    Cancelled,
    Timeout,
};

class ErrorChain {
public:
    struct Link {
        std::string message;
        ErrorKind kind = ErrorKind::Message;
    };

    // A chain whose only message is `text`.
    static ErrorChain msg(std::string text, ErrorKind kind = ErrorKind::Message);
    // The operating system's message for `code` as the root.
    static ErrorChain os(std::error_code code);
    static ErrorChain os_errno(int errno_value);
    // A root failure that has an underlying failure of its own: the root's message comes first.
    static ErrorChain caused_by(ErrorChain root, ErrorChain cause);

    ErrorChain(ErrorChain&&) noexcept = default;
    ErrorChain& operator=(ErrorChain&&) noexcept = default;
    // Copies are rare (a job's error shown and stored); they are allowed but explicit in intent.
    ErrorChain(const ErrorChain&) = default;
    ErrorChain& operator=(const ErrorChain&) = default;

    // Puts a context message in front, outermost first.
    ErrorChain&& context(std::string message) &&;
    ErrorChain& context(std::string message) &;

    // The outermost message alone.
    const std::string& short_form() const;
    // Every message, outermost first, joined by ": ".
    std::string full() const;
    // The last message: the root cause.
    const std::string& root() const;

    bool has(ErrorKind kind) const;
    const std::vector<Link>& links() const { return links_; }

private:
    ErrorChain() = default;
    std::vector<Link> links_;  // outermost first; never empty
};

// A value or the failure that kept it from being made. A thin wrapper so that dropping one is a
// compiler warning: libstdc++'s std::expected is not [[nodiscard]] itself. Everything else is
// std::expected's own (`return value;`, `return fail(...)`, `std::unexpected(...)`).
template <class T>
class [[nodiscard]] Result : public std::expected<T, ErrorChain> {
public:
    using Base = std::expected<T, ErrorChain>;
    using Base::Base;
    using Base::operator=;
    Result() = default;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) noexcept(std::is_nothrow_move_constructible_v<Base>) : Base(std::move(other)) {}
};
template <>
class [[nodiscard]] Result<void> : public std::expected<void, ErrorChain> {
public:
    using Base = std::expected<void, ErrorChain>;
    using Base::Base;
    using Base::operator=;
    Result() = default;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) noexcept : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<ErrorChain> fail(ErrorChain e) { return std::unexpected(std::move(e)); }
inline std::unexpected<ErrorChain> fail_msg(std::string text) { return std::unexpected(ErrorChain::msg(std::move(text))); }
template <class... Args>
std::unexpected<ErrorChain> fail_fmt(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(ErrorChain::msg(fmt::format(f, std::forward<Args>(args)...)));
}

}  // namespace sorvik

namespace sorvik::base {

// The display text of a path: its platform text form as utf8_lossy makes it (each ill-formed
// sequence replaced by U+FFFD), so a message can always be built.
std::string display(const std::filesystem::path& p);

// Context on the failure path only: `build` runs once, and only when `r` holds a failure.
template <class T, class F>
Result<T> add_context(Result<T> r, F&& build) {
    if (r) return r;
    return std::unexpected(std::move(r.error()).context(std::forward<F>(build)()));
}

// "bad file name: {}" for a source path that has no file-name part.
ErrorChain bad_file_name_error(const std::filesystem::path& p);

}  // namespace sorvik::base

template <>
struct fmt::formatter<std::filesystem::path> : fmt::formatter<std::string> {
    auto format(const std::filesystem::path& p, format_context& ctx) const {
        return fmt::formatter<std::string>::format(sorvik::base::display(p), ctx);
    }
};

// Propagation: evaluates to the value of a Result, or returns its error from the enclosing
// function. Uses a GCC statement expression; this is the one place that does.
#define SORVIK_TRY(expr)                                                  \
    ({                                                                    \
        auto&& sorvik_try_r_ = (expr);                                    \
        if (!sorvik_try_r_) return std::unexpected(std::move(sorvik_try_r_).error()); \
        std::move(sorvik_try_r_).value();                                 \
    })

// For Status results (no value).
#define SORVIK_TRY_VOID(expr)                                             \
    do {                                                                  \
        auto&& sorvik_try_r_ = (expr);                                    \
        if (!sorvik_try_r_) return std::unexpected(std::move(sorvik_try_r_).error()); \
    } while (0)
