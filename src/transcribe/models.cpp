#include "transcribe/models.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "activity/activity.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "base/utf8.hpp"
#include "util/atomic.hpp"

namespace fs = std::filesystem;

namespace sorvik::transcribe::models {

const std::vector<std::string_view> kWhisperModelNames = {
    "tiny",          "base",     "small",    "medium",   "large-v3-turbo-q5_0", "large-v3-turbo-q8_0",
    "large-v3-turbo", "large-v3-q5_0", "large-v3", "small.en", "medium.en",
};

namespace {

// The published size of each known file in decimal megabytes. A download may exceed it by a
// tenth before it is cut off, so an endless or wrong body never fills the disk; a name outside
// the table may be as large as the largest model.
constexpr std::pair<std::string_view, std::uint64_t> kPublishedMegabytes[] = {
    {"ggml-tiny.bin", 78},          {"ggml-tiny.en.bin", 78},          {"ggml-base.bin", 148},
    {"ggml-base.en.bin", 148},      {"ggml-small.bin", 488},           {"ggml-small.en.bin", 488},
    {"ggml-medium.bin", 1534},      {"ggml-medium.en.bin", 1534},      {"ggml-large-v1.bin", 3095},
    {"ggml-large-v2.bin", 3095},    {"ggml-large-v3.bin", 3096},       {"ggml-large-v3-q5_0.bin", 1081},
    {"ggml-large-v3-turbo.bin", 1625}, {"ggml-large-v3-turbo-q5_0.bin", 574}, {"ggml-large-v3-turbo-q8_0.bin", 874},
    {kVadFile, 2},                  {kSpeakerFile, 40},
};

constexpr std::string_view kLogSource = "sorvik::transcribe::models";
constexpr const char* kWhisperRepo = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
constexpr const char* kVadAddress = "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin";
constexpr const char* kSpeakerAddress =
    "https://github.com/k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/wespeaker_en_voxceleb_CAM++.onnx";
constexpr std::size_t kReadSize = 1 << 20;
constexpr std::uint64_t kSmallestModel = 1024;
constexpr std::uint32_t kGgmlMagic = 0x67676d6c;

auto logger() { return util::log::get(kLogSource); }

bool is_windows_absolute(std::string_view s) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && sep(s[2])) return true;
    return s.size() >= 2 && sep(s[0]) && sep(s[1]);  // a share, or a verbatim or device path
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Scheme, host (with brackets for IPv6) and whether user information is present.
struct AddressParts {
    std::string scheme;
    std::string host;
    std::string_view rest;  // from the path on
    bool userinfo = false;
};

std::optional<AddressParts> split_address(std::string_view address) {
    const auto colon = address.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    AddressParts parts;
    parts.scheme = std::string(address.substr(0, colon));
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string_view after = address.substr(colon + 3);
    const auto end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    parts.rest = end == std::string_view::npos ? std::string_view{} : after.substr(end);
    if (authority.find('@') != std::string_view::npos) parts.userinfo = true;
    if (!authority.empty() && authority.front() == '[') {
        parts.host = std::string(authority.substr(0, authority.find(']') + 1));
    } else {
        parts.host = std::string(authority.substr(0, authority.find(':')));
    }
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return parts;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

// The content length, when the header value is printable ASCII and an unsigned decimal number
// (an optional leading "+").
std::optional<std::uint64_t> parse_length(std::string_view value) {
    value = base::trim_unicode_space(value);
    for (char c : value) {
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The state one transfer's callbacks share; they all run on the calling thread.
struct Transfer {
    fs::path partial;
    std::unique_ptr<std::FILE, FileCloser> file;
    std::optional<ErrorChain> failure;  // set by a callback that stopped the transfer
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    std::uint64_t limit = 0;
    std::string address;
    std::chrono::steady_clock::time_point last_report;
    std::string label;
    const TranscribeProgress* progress = nullptr;
    bool cancelled = false;
    bool body_started = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) t.total.reset();  // a new response after a redirect
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "content-length") t.total = parse_length(line.substr(colon + 1));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (activity::is_cancelled_current()) {
        t.cancelled = true;
        return 0;
    }
    if (!t.file) {
        const int fd = ::open(t.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                              static_cast<mode_t>(util::kPrivateFileMode));
        if (fd >= 0) t.file.reset(::fdopen(fd, "wb"));
        if (fd >= 0 && !t.file) ::close(fd);
        if (!t.file) {
            t.failure = ErrorChain::os_errno(errno).context(fmt::format("creating {}", t.partial));
            return 0;
        }
    }
    t.body_started = true;
    if (t.received + n > t.limit || (t.total && *t.total > t.limit)) {
        t.failure = ErrorChain::msg(
            fmt::format("download of {} is larger than such a file can be (over {} bytes)", t.address, t.limit));
        return 0;
    }
    if (n > 0 && std::fwrite(data, 1, n, t.file.get()) != n) {
        t.failure = ErrorChain::os_errno(errno);
        return 0;
    }
    t.received += n;
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_report).count() > 250) {
        t.last_report = now;
        float fraction = 0.0f;
        if (t.total && *t.total > 0) fraction = std::min(1.0f, float(double(t.received) / double(*t.total)));
        (*t.progress)(fmt::format("{} ({:.0f} MB)", t.label, double(t.received) / 1e6), fraction);
    }
    return n;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (activity::is_cancelled_current()) {
        t.cancelled = true;
        return 1;
    }
    return 0;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// An exclusive lock on a file beside the destination, held while it lives. Waiting polls the
// job's cancel flag. The holder removes the lock file before it lets go, so none is left in the
// models folder; a waiter that then gets the lock of a removed file sees that its path names
// another file (or none) and takes the lock again on the current one.
class DownloadLock {
public:
    static Result<DownloadLock> take(const fs::path& destination) {
        SORVIK_TRY_VOID(util::create_private_folders(destination.parent_path()));
        const fs::path lock = partial_path(destination, "lock");
        for (;;) {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(util::kPrivateFileMode));
            if (fd < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("creating {}", lock)));
            DownloadLock held(fd, {});  // removes nothing until it holds the lock
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    return fail(ErrorChain::os_errno(errno).context(fmt::format("locking {}", lock)));
                }
                if (activity::is_cancelled_current()) return fail(activity::cancelled());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            struct stat locked {}, current {};
            if (::fstat(fd, &locked) == 0 && ::stat(lock.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
                locked.st_ino == current.st_ino) {
                held.path_ = lock;
                return held;
            }
            // The file was removed by the holder before us: lock the one the path names now.
        }
    }
    DownloadLock(DownloadLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
    DownloadLock& operator=(DownloadLock&&) = delete;
    ~DownloadLock() {
        if (fd_ < 0) return;
        if (!path_.empty()) ::unlink(path_.c_str());  // still locked: nobody takes it in between
        ::close(fd_);
    }

private:
    DownloadLock(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    fs::path path_;
};

Status check_size(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return fail(ErrorChain::os(ec));
    if (size < kSmallestModel) return fail_fmt("{} is too small to be a model ({} bytes)", file, size);
    return {};
}

Status check_whisper_model(const fs::path& file) {
    SORVIK_TRY_VOID(check_size(file));
    return check_whisper_model_file(file);
}

Status check_vad_model(const fs::path& file) {
    SORVIK_TRY_VOID(check_size(file));
    return check_vad_model_file(file);
}

// The destination when it is there and passes `check`; a file that fails it is removed (it is
// ours: a download that went wrong or was damaged since), so the caller downloads it again.
bool usable(const fs::path& destination, const FileCheck& check) {
    std::error_code ec;
    if (!fs::exists(destination, ec)) return false;
    auto ok = check(destination);
    if (ok) return true;
    logger()->warn("removing unusable model file {}: {}", destination, ok.error().full());
    fs::remove(destination, ec);
    return false;
}

Result<fs::path> ensure_file(const fs::path& destination, const std::string& fixed_address, std::string_view label,
                             const TranscribeProgress& progress, const FileCheck& check) {
    if (usable(destination, check)) return destination;
    auto lock = SORVIK_TRY(DownloadLock::take(destination));
    // Another thread or process may have finished the same download while this one waited.
    if (usable(destination, check)) return destination;
    SORVIK_TRY_VOID(download_file(model_address(fixed_address), destination, label, progress, check,
                                  largest_download(destination.filename().string())));
    return destination;
}

}  // namespace

fs::path partial_path(const fs::path& destination, std::string_view tag) {
    const std::string name = destination.filename().native();
    std::string stem = name;
    std::string ext;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name != ".." && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
        if (!base::is_valid_utf8(ext)) ext.clear();
    }
    if (ext.empty()) ext = "bin";
    std::string out = stem + "." + ext;
    if (!tag.empty()) out += "." + std::string(tag);
    out += ".part";
    return destination.parent_path() / out;
}

bool is_loopback_address(std::string_view address) {
    const auto parts = split_address(address);
    return parts && !parts->userinfo && (parts->scheme == "http" || parts->scheme == "https") &&
           is_loopback_host(parts->host);
}

std::string model_address(const std::string& fixed_address) {
    const auto base = util::env_nonempty("SORVIK_MODELS_BASE_URL");
    if (!base) return fixed_address;
    if (!is_loopback_address(*base)) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) logger()->warn("ignoring SORVIK_MODELS_BASE_URL: only loopback addresses are honoured");
        return fixed_address;
    }
    std::string prefix = *base;
    while (prefix.ends_with('/')) prefix.pop_back();
    const auto parts = split_address(fixed_address);
    return prefix + std::string(parts ? parts->rest : std::string_view{});
}

Status check_ggml_file(const fs::path& file) {
    const int fd = util::open_regular_for_reading(file);
    if (fd < 0) return fail(ErrorChain::os_errno(errno));
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        return fail(ErrorChain::os_errno(errno));
    }
    unsigned char b[4] = {};
    const bool ok = std::fread(b, 1, 4, f.get()) == 4 &&
                    (std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                     std::uint32_t(b[3]) << 24) == kGgmlMagic;
    if (!ok) return fail_fmt("{} is not a ggml model file", file);
    return {};
}

Status download_file(const std::string& address, const fs::path& destination, std::string_view label,
                     const TranscribeProgress& progress, const FileCheck& check, std::uint64_t max_bytes) {
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)global_init;

    const auto parts = split_address(address);
    const bool loopback = is_loopback_address(address);
    if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && loopback))) {
        return fail(ErrorChain::msg("only https addresses are downloaded").context(fmt::format("downloading {}", address)));
    }

    SORVIK_TRY_VOID(util::create_private_folders(destination.parent_path()));
    std::error_code ec;
    logger()->info("{}: {}", label, address);
    progress(label, 0.0f);

    static std::atomic<std::uint64_t> sequence{0};
    Transfer t;
    t.partial = partial_path(destination, fmt::format("{}-{}", ::getpid(), sequence++));
    t.label = std::string(label);
    t.progress = &progress;
    t.limit = max_bytes;
    t.address = address;
    t.last_report = std::chrono::steady_clock::now();

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(ErrorChain::msg("the HTTP client could not start", ErrorKind::Http).context(fmt::format("downloading {}", address)));
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // No limit on the whole transfer, but a transfer that stalls for two minutes ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(kReadSize));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Sorvik/" SORVIK_VERSION);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(c);
    const auto failed = [&](ErrorChain e) -> Status {
        t.file.reset();
        remove_quietly(t.partial);
        return fail(std::move(e));
    };
    if (t.cancelled) return failed(activity::cancelled());
    if (t.failure) return failed(std::move(*t.failure));
    const std::string client_error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    if (code == CURLE_PARTIAL_FILE && t.total) {
        return failed(ErrorChain::msg(fmt::format("download of {} incomplete ({} of {} bytes)", address, t.received, *t.total)));
    }
    if (code != CURLE_OK) {
        auto e = ErrorChain::msg(client_error, ErrorKind::Http);
        return failed(t.body_started ? std::move(e).context("reading download stream")
                                     : std::move(e).context(fmt::format("downloading {}", address)));
    }
    if (t.file && std::fflush(t.file.get()) != 0) return failed(ErrorChain::os_errno(errno));
    t.file.reset();

    if (t.total && t.received != *t.total) {
        return failed(ErrorChain::msg(fmt::format("download of {} incomplete ({} of {} bytes)", address, t.received, *t.total)));
    }
    if (t.received < kSmallestModel) {
        return failed(ErrorChain::msg(fmt::format("download of {} returned an unexpectedly small file", address)));
    }
    if (check) {
        auto ok = check(t.partial);
        if (!ok) return failed(std::move(ok.error()).context(fmt::format("download of {} is not usable", address)));
    }
    fs::rename(t.partial, destination, ec);
    if (ec) return failed(ErrorChain::os(ec));
    progress(label, 1.0f);
    return {};
}

std::uint64_t largest_download(std::string_view file_name) {
    std::uint64_t largest = 0;
    for (const auto& [name, megabytes] : kPublishedMegabytes) {
        if (name == file_name) return megabytes * 1'100'000;
        largest = std::max(largest, megabytes);
    }
    return largest * 1'100'000;
}

std::optional<fs::path> set_aside(const fs::path& model) {
    std::error_code ec;
    if (fs::weakly_canonical(model.parent_path(), ec) != fs::weakly_canonical(paths::models_dir(), ec) || ec) {
        return std::nullopt;
    }
    fs::path aside = model;
    aside += ".damaged";
    fs::rename(model, aside, ec);
    if (ec) {
        logger()->warn("could not move aside {}: {}", model, ec.message());
        return std::nullopt;
    }
    logger()->warn("moved aside {} (it did not load); it is fetched again", model);
    return aside;
}

Result<fs::path> ensure_whisper_model(std::string_view name_or_path, const TranscribeProgress& progress) {
    const std::string arg(name_or_path);
    const bool path_like = is_windows_absolute(arg) || fs::path(arg).is_absolute() ||
                           (arg.size() >= 4 && arg.ends_with(".bin"));
    if (path_like) {
        std::error_code ec;
        if (fs::exists(fs::path(arg), ec)) return fs::path(arg);
        return fail_fmt("whisper model file not found: {}", arg);
    }
    std::string_view name = base::trim_unicode_space(name_or_path);
    while (name.starts_with("ggml-")) name.remove_prefix(5);
    // Only plain file-name characters: a name can neither leave the models folder nor change
    // the download address.
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) {
        return fail_fmt("invalid whisper model name '{}'", arg);
    }
    const std::string file = fmt::format("ggml-{}.bin", name);
    return ensure_file(paths::models_dir() / file, fmt::format("{}/{}", kWhisperRepo, file),
                       fmt::format("Downloading Whisper model {}", name), progress, check_whisper_model);
}

Result<fs::path> ensure_vad_model(const TranscribeProgress& progress) {
    return ensure_file(paths::models_dir() / std::string(kVadFile), kVadAddress, "Downloading voice-activity model",
                       progress, check_vad_model);
}

Result<fs::path> ensure_speaker_model(const TranscribeProgress& progress) {
    return ensure_file(paths::models_dir() / std::string(kSpeakerFile), kSpeakerAddress,
                       "Downloading speaker-recognition model", progress, check_size);
}

std::optional<fs::path> present_speaker_model() {
    const fs::path file = paths::models_dir() / std::string(kSpeakerFile);
    if (usable(file, check_size)) return file;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::uint64_t>> model_entry(const fs::directory_entry& entry) {
    const std::string name = base::display(entry.path().filename());
    if (name.ends_with(".part")) return std::nullopt;
    std::error_code ec;
    const auto status = entry.status(ec);
    if (ec) return std::nullopt;
    std::uint64_t size = 0;
    if (fs::is_regular_file(status)) {
        size = entry.file_size(ec);
        if (ec) return std::nullopt;
    }
    return std::pair{name, size};
}

std::vector<std::pair<std::string, std::uint64_t>> list_models() {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    std::error_code ec;
    fs::directory_iterator it(paths::models_dir(), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto e = model_entry(*it)) out.push_back(std::move(*e));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorvik::transcribe::models
