// Fetching the feed and downloading the installer, both through the program's one HTTP client.
#include "update/update.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "net/url.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"

namespace fs = std::filesystem;

namespace sorvik::update {

namespace {

namespace http = net::http;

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

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

std::string feed_address() {
    // The text is used exactly as given, blanks and all; only the host check looks past blanks
    // around it, which the URL parser would refuse outright.
    if (const char* value = std::getenv("SORVIK_UPDATE_URL"); value && *value && base::is_valid_utf8(value) &&
                                                               net::is_loopback_url(base::trim_unicode_space(value))) {
        return value;
    }
    return std::string(kBuiltinFeedAddress);
}

Status allowed_address(std::string_view url) {
    const auto parts = net::parse_url(url);
    if (parts && (parts->scheme == "https" || (parts->scheme == "http" && net::is_loopback_url(url)))) return {};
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

Result<fs::path> download_update(const Download& download, const DownloadProgress& progress, std::uint64_t limit) {
    const auto too_large = [limit] { return fail_fmt("the update is larger than {} bytes", limit); };
    if (download.size > limit) return too_large();
    const fs::path folder = fs::absolute(paths::app_dir() / "updates");
    std::error_code ec;
    fs::remove_all(folder, ec);  // it may not exist; what cannot go fails the creation or the rename
    SORVIK_TRY_VOID(util::create_private_folders(folder));
    const fs::path installer = folder / installer_file_name(download.version);
    const fs::path partial = fs::path(installer).concat(".part");

    auto response = get(download.url);
    if (!response) return fail(downloading_update(std::move(response.error()), download));
    const auto length = http::content_length(*response);
    if (length && *length > limit) return too_large();
    const std::uint64_t total = length.value_or(download.size);

    Sha256 digest;
    if (!digest.ok()) return fail_msg("the SHA-256 computation could not start");
    const auto rejected = [&](std::string_view message) {
        remove_quietly(partial);
        return fail(ErrorChain::msg(std::string(message)));
    };
    constexpr std::string_view kIncomplete = "the download was incomplete; please try again";

    bool ran_past = false;
    bool over_limit = false;
    auto saved = http::save_to_partial(*response, partial, [&](std::string_view chunk, std::uint64_t written, auto) -> Status {
        const std::uint64_t count = written + chunk.size();
        // A body that runs past the feed's size or the limit can only fail; stop before it fills
        // the disk.
        if (download.size != 0 && count > download.size) {
            ran_past = true;
            return fail_msg(std::string(kIncomplete));
        }
        if (count > limit) {
            over_limit = true;
            return fail_msg("too large");
        }
        digest.add(chunk);
        if (total != 0 && progress) progress(float(std::min(1.0, double(count) / double(total))));
        return {};
    });
    if (!saved && ran_past) return rejected(kIncomplete);
    if (!saved && over_limit) {
        remove_quietly(partial);
        return too_large();
    }
    if (!saved && saved.error().has(ErrorKind::Os)) return fail(std::move(saved.error()));
    if (!saved) return fail(std::move(saved.error()).context("downloading the update"));
    const std::uint64_t count = saved->bytes;
    if (!saved->complete()) return rejected(kIncomplete);

    if (!base::ascii_iequals(digest.hex(), base::trim_unicode_space(download.sha256))) {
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
