// Fetching the feed and downloading the installer, both through the llm module's HTTP frame.
#include "update/update.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"

namespace fs = std::filesystem;

namespace sorvik::update {

namespace {

namespace http = llm::api::http;

// The maker's update server. No real host is known to this build: a reserved name that never
// resolves stands in, so an unconfigured check fails plainly instead of asking a stranger.
constexpr std::string_view kBuiltinFeedAddress = "https://updates.sorvik.invalid/sorvik/updates.json";
constexpr std::uint64_t kConnectSecs = 20;
// A server that keeps the connection open but stops sending is given up after this long; a slow
// download that still receives bytes is never cut off.
constexpr std::uint64_t kStallSecs = 60;
constexpr std::uint64_t kMaxRedirects = 10;

ErrorChain checking_for_updates(ErrorChain e, std::string_view address) {
    return std::move(e).context(fmt::format("checking for updates ({})", address));
}
ErrorChain downloading_update(ErrorChain e, const Download& download) {
    return std::move(e).context(fmt::format("downloading {}", download.url));
}
ErrorChain creating_download(ErrorChain e, const fs::path& file) {
    return std::move(e).context(fmt::format("creating {}", file));
}

// A GET whose answer has a status below 400; any other status is the failure "HTTP {}: {}".
// With `limit`, the whole transfer (its body too) must end within it.
Result<http::Response> get(std::string_view address, std::optional<std::chrono::seconds> limit = std::nullopt) {
    http::Agent agent = http_agent();
    if (limit) {
        agent.overall_limit = true;
        agent.timeout_secs = static_cast<std::uint64_t>(std::max<std::int64_t>(limit->count(), 1));
        agent.min_timeout_secs = agent.timeout_secs;
    }
    auto response = SORVIK_TRY(http::send(agent, http::Request{.url = std::string(address), .get = true}));
    if (response.status() >= 400) return fail(ErrorChain::msg(http::error_text(std::move(response)), ErrorKind::Http));
    return response;
}

// The Content-Length when it is visible ASCII and an unsigned decimal number ("+" allowed first).
std::optional<std::uint64_t> content_length(const http::Response& response) {
    const auto value = response.header("content-length");
    if (!value) return std::nullopt;
    std::string_view v = *value;
    if (!std::all_of(v.begin(), v.end(), [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
    }
    bool ok() const { return ctx_ != nullptr; }
    void add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_.get(), digest, &length);
        std::string out;
        for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx_;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorChain::os_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

std::string feed_address() {
    // The text is used exactly as given, blanks and all; only the host check looks past blanks
    // around it, which the URL parser would refuse outright.
    if (const char* value = std::getenv("SORVIK_UPDATE_URL"); value && *value && base::is_valid_utf8(value) &&
                                                               http::is_loopback_url(base::trim_unicode_space(value))) {
        return value;
    }
    return std::string(kBuiltinFeedAddress);
}

Status allowed_address(std::string_view url) {
    const auto parts = http::parse_url(url);
    if (parts && (parts->scheme == "https" || (parts->scheme == "http" && http::is_loopback_url(url)))) return {};
    return fail_fmt("refusing {}: updates are fetched over https only", url);
}

http::Agent http_agent() {
    http::Agent agent = http::make_agent(0, kStallSecs);
    agent.connect_secs = kConnectSecs;
    agent.overall_limit = false;
    agent.user_agent = fmt::format("Sorvik/{} ({})", kCurrentVersion, kPlatformKey);
    agent.max_redirects = kMaxRedirects;
    agent.allow_url = allowed_address;
    return agent;
}

Result<UpdateInfo> check_for_update(std::chrono::seconds limit) {
    const std::string address = feed_address();
    auto response = get(address, limit);
    if (!response) return fail(checking_for_updates(std::move(response.error()), address));
    auto body = response->read_body(kFeedLimit);
    if (!body && body.error().has(ErrorKind::Timeout)) return fail(checking_for_updates(std::move(body.error()), address));
    if (!body) return fail(std::move(body.error()).context("reading the update information"));
    auto feed = read_feed(*body);
    if (!feed) return fail(std::move(feed.error()).context("reading the update information"));
    UpdateInfo info = select_update(*feed, kCurrentVersion);
    info.checked_at = model::DateTime::now();
    return info;
}

std::string installer_file_name(std::string_view version) {
    std::string safe(version);
    for (char& c : safe) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    return fmt::format("sorvik-{}.exe", safe);
}

Result<fs::path> download_update(const Download& download, const DownloadProgress& progress) {
    const fs::path folder = fs::absolute(paths::app_dir() / "updates");
    std::error_code ec;
    fs::remove_all(folder, ec);  // it may not exist; what cannot go fails the creation or the rename
    SORVIK_TRY_VOID(util::create_private_folders(folder));
    const fs::path installer = folder / installer_file_name(download.version);
    const fs::path partial = fs::path(installer).concat(".part");

    auto response = get(download.url);
    if (!response) return fail(downloading_update(std::move(response.error()), download));
    const std::uint64_t total = content_length(*response).value_or(download.size);

    base::Fd file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) return fail(creating_download(ErrorChain::os_errno(errno), partial));
    Sha256 digest;
    if (!digest.ok()) return fail_msg("the SHA-256 computation could not start");

    const auto rejected = [&](std::string_view message) {
        file.reset();
        remove_quietly(partial);
        return fail(ErrorChain::msg(std::string(message)));
    };
    constexpr std::string_view kIncomplete = "the download was incomplete; please try again";

    std::vector<char> buffer(kChunkSize);
    std::uint64_t count = 0;
    for (;;) {
        auto n = response->read_into(buffer);
        if (!n) return fail(std::move(n.error()).context("downloading the update"));
        if (*n == 0) break;
        const std::string_view chunk(buffer.data(), *n);
        SORVIK_TRY_VOID(write_all(file.get(), chunk));
        digest.add(chunk);
        count += *n;
        // A body that runs past the feed's size can only fail; stop before it fills the disk.
        if (download.size != 0 && count > download.size) return rejected(kIncomplete);
        if (total != 0 && progress) progress(float(std::min(1.0, double(count) / double(total))));
    }
    if (file.close() != 0) return fail(ErrorChain::os_errno(errno));

    if (!equal_ignoring_ascii_case(digest.hex(), base::trim_unicode_space(download.sha256))) {
        return rejected("the downloaded update is damaged (checksum mismatch); please try again");
    }
    if (download.size != 0 && count != download.size) return rejected(kIncomplete);

    fs::rename(partial, installer, ec);
    if (ec) return fail(ErrorChain::os(ec));
    if (progress) progress(1.0f);
    return installer;
}

Result<fs::path> current_exe_path() {
    std::error_code ec;
    const fs::path reported = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorChain::os(ec));
    const fs::path canonical = fs::canonical(reported, ec);
    return ec ? reported : canonical;
}

}  // namespace sorvik::update
