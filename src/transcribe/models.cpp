/*
 * Finds the speech model files in the models folder, downloads those that are absent or unusable,
 * and returns their paths. Each ensure function picks a destination, a fixed address and a check
 * for ensure_file, which tests the file on disk, takes a lock shared between processes, tests
 * again and only then downloads. A download is written to a ".part" file beside its destination
 * and renamed onto it once its length, size and contents have passed, so a transfer that fails
 * leaves no half file under the final name. Locks carry the ".part" ending too, and the listing
 * skips both.
 */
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "activity/activity.hpp"
#include "net/http.hpp"
#include "net/url.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "base/utf8.hpp"
#include "util/atomic.hpp"
#include "util/file_lock.hpp"
#include "util/leftovers.hpp"

namespace fs = std::filesystem;

namespace sorvik::transcribe::models {

// The same eleven names, in the same order, as offered_models returns with descriptions, so a
// change to one list belongs in the other. ensure_whisper_model does not consult this list: a
// well-formed name outside it is tried as a download too.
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
// In bytes. The floor applies both to a file found on disk and to one just downloaded.
constexpr std::uint64_t kSmallestModel = 1024;
constexpr std::uint32_t kGgmlMagic = 0x67676d6c;

auto logger() { return util::log::get(kLogSource); }

// Judged from the text alone, because std::filesystem on a POSIX system does not regard a drive
// path as absolute. "C:\m" and "C:/m" pass; "C:m" has no separator after the colon and does not.
// ensure_whisper_model can then report such a path as a missing file instead of an invalid model
// name.
bool is_windows_absolute(std::string_view s) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && sep(s[2])) return true;
    return s.size() >= 2 && sep(s[0]) && sep(s[1]);  // a share, or a verbatim or device path
}

// The cast matters for bytes of non-ASCII characters: where char is signed they are negative,
// which std::isalnum does not accept.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// A fixed address's part from its path on ("/repo/file.bin"), for the override's host to take.
std::string_view path_of(std::string_view address) {
    // The search for the path starts behind "://", so the scheme's own slashes are not taken for
    // its beginning. An address without a scheme, or with nothing after the host, gives an empty
    // result.
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const std::string_view after = address.substr(scheme_end + 3);
    const auto end = after.find_first_of("/?#");
    return end == std::string_view::npos ? std::string_view{} : after.substr(end);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The partial files earlier downloads of `destination` left when their process was killed
// (named "{file}.{pid}-{sequence}.part"); one of a process that still runs is its download.
void remove_abandoned_partials(const fs::path& destination) {
    const std::string head = partial_path(destination, "0-0").filename().native();
    // For "ggml-tiny.bin" the head is "ggml-tiny.bin.0-0.part" and the prefix left is
    // "ggml-tiny.bin.". Deriving it from partial_path keeps this search in step with the names
    // download_file creates.
    const std::string prefix = head.substr(0, head.size() - std::string_view("0-0.part").size());
    std::error_code ec;
    for (fs::directory_iterator it(destination.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(prefix) || !name.ends_with(".part")) continue;
        // The 5 is the length of ".part": "ggml-tiny.bin.4711-2.part" yields the tag "4711-2". The
        // lock file "ggml-tiny.bin.lock.part" yields "lock", which has no dash, so it is left in
        // place while ensure_file holds it.
        const std::string tag = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        const auto dash = tag.find('-');
        if (dash == std::string::npos || dash + 1 >= tag.size() ||
            !std::all_of(tag.begin() + static_cast<std::ptrdiff_t>(dash) + 1, tag.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            !util::owner_gone(std::string_view(tag).substr(0, dash)))
            continue;
        logger()->info("removing the partial download {} left by a process that is gone", base::display(it->path()));
        remove_quietly(it->path());
    }
}

// A cheap floor ahead of the full checks, and the whole check for the speaker model, which is an
// ONNX file and not in the ggml format. A missing file or a folder has no file size, and that
// error is returned.
Status check_size(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return fail(ErrorChain::os(ec));
    if (size < kSmallestModel) return fail_fmt("{} is too small to be a model ({} bytes)", file, size);
    return {};
}

// The size goes first, so a stub of a few bytes is reported by its size and not as a broken
// header.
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
    // The result of the removal is not looked at: the answer is false either way, and the rename
    // at the end of a new download replaces a file that stayed.
    fs::remove(destination, ec);
    return false;
}

// The first test runs without the lock, so a model that is already present never waits for another
// download. The folder has to exist before the lock is taken, since the lock file lives in it.
Result<fs::path> ensure_file(const fs::path& destination, const std::string& fixed_address, std::string_view label,
                             const TranscribeProgress& progress, const FileCheck& check) {
    if (usable(destination, check)) return destination;
    // One download of a file at a time, across processes; waiting polls the job's cancel flag.
    SORVIK_TRY_VOID(util::create_private_folders(destination.parent_path()));
    auto lock = SORVIK_TRY(util::FileLock::take(partial_path(destination, "lock"), std::nullopt, []() -> Status {
        if (activity::is_cancelled_current()) return fail(activity::cancelled());
        return {};
    }));
    // Another thread or process may have finished the same download while this one waited.
    if (usable(destination, check)) return destination;
    // The size limit is looked up by the destination's name, so it is the same whether the address
    // is the fixed one or the override.
    SORVIK_TRY_VOID(download_file(model_address(fixed_address), destination, label, progress, check,
                                  largest_download(destination.filename().string())));
    return destination;
}

}  // namespace

// Always in the destination's own folder, so the later rename stays within one directory.
// "ggml-tiny.bin" with the tag "12-0" gives "ggml-tiny.bin.12-0.part", with an empty tag
// "ggml-tiny.bin.part"; a name without an extension gets "bin", as in "model.bin.part".
fs::path partial_path(const fs::path& destination, std::string_view tag) {
    const std::string name = destination.filename().native();
    std::string stem = name;
    std::string ext;
    const auto dot = name.rfind('.');
    // A dot at the very start or end does not begin an extension: ".hidden" stays whole as the
    // stem and becomes ".hidden.bin.part".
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

// The override replaces the scheme and host and keeps the path, so one local server can serve the
// files of several hosts. A base that is not loopback is ignored, with one warning per process
// however many threads ask.
std::string model_address(const std::string& fixed_address) {
    const auto base = util::env_nonempty("SORVIK_MODELS_BASE_URL");
    if (!base) return fixed_address;
    if (!net::is_loopback_url(*base)) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) logger()->warn("ignoring SORVIK_MODELS_BASE_URL: only loopback addresses are honoured");
        return fixed_address;
    }
    // path_of returns a part that starts with a slash, so trailing slashes come off the base to
    // avoid doubling it.
    std::string prefix = *base;
    while (prefix.ends_with('/')) prefix.pop_back();
    return prefix + std::string(path_of(fixed_address));
}

// Reads only the first four bytes, lowest byte first whatever the machine's byte order. It tells a
// ggml file from another kind, not whether the rest is whole; the Whisper and voice-activity
// checks read further.
Status check_ggml_file(const fs::path& file) {
    const int fd = util::open_regular_for_reading(file);
    if (fd < 0) return fail(ErrorChain::os_errno(errno));
    // Once fdopen succeeds, f owns the descriptor and closes it on each return. When it fails
    // there is no stream to do that, so fd is closed by hand.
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

// `max_bytes` bounds both the declared length and the bytes received, and an empty `check` skips
// the test of the contents. Progress starts at 0 before the request is sent; the closing report of
// 1 comes only after the rename.
Status download_file(const std::string& address, const fs::path& destination, std::string_view label,
                     const TranscribeProgress& progress, const FileCheck& check, std::uint64_t max_bytes) {
    const auto parts = net::parse_url(address);
    const bool loopback = net::is_loopback_url(address);
    if (!parts || !(parts->scheme == "https" || (parts->scheme == "http" && loopback))) {
        return fail(ErrorChain::msg("only https addresses are downloaded").context(fmt::format("downloading {}", address)));
    }

    SORVIK_TRY_VOID(util::create_private_folders(destination.parent_path()));
    remove_abandoned_partials(destination);
    logger()->info("{}: {}", label, address);
    progress(label, 0.0f);

    // No limit on the whole transfer, but a transfer that stalls for two minutes ends; a redirect
    // must go to https, even from a test's own plain-http server.
    net::http::Agent agent = net::http::make_agent(0, 120);
    agent.overall_limit = false;
    agent.user_agent = "Sorvik/" SORVIK_VERSION;
    agent.max_redirects = 10;
    agent.allow_redirect = [](std::string_view url) -> Status {
        const auto target = net::parse_url(url);
        if (target && target->scheme == "https") return {};
        return fail_fmt("refusing the redirect to {}: models are downloaded over https only", url);
    };
    const auto request_failed = [&](ErrorChain e) { return fail(std::move(e).context(fmt::format("downloading {}", address))); };
    auto response = net::http::send(agent, net::http::Request{.url = address, .get = true});
    // A cancellation is passed on as it came, while other failures gain the address as context.
    if (!response) return activity::is_cancelled(response.error()) ? fail(std::move(response.error())) : request_failed(std::move(response.error()));
    // Tested before saving starts, so the body of an error page is never written as a partial
    // file.
    if (response->status() >= 400)
        return request_failed(ErrorChain::msg(fmt::format("The requested URL returned error: {}", response->status()), ErrorKind::Http));

    // The process id keeps processes apart, the counter keeps threads and repeated downloads
    // within one process apart. remove_abandoned_partials reads the id back from in front of the
    // dash, so the order of the two matters.
    static std::atomic<std::uint64_t> sequence{0};
    const fs::path partial = partial_path(destination, fmt::format("{}-{}", ::getpid(), sequence++));
    auto last_report = std::chrono::steady_clock::now();
    auto saved = net::http::save_to_partial(
        *response, partial,
        [&](std::string_view chunk, std::uint64_t written, std::optional<std::uint64_t> length) -> Status {
            // `written` does not yet include this chunk. A declared length over the limit fails at
            // the first chunk; without a declared length the transfer ends at the chunk that
            // crosses the limit.
            const std::uint64_t received = written + chunk.size();
            if (received > max_bytes || (length && *length > max_bytes)) {
                return fail_fmt("download of {} is larger than such a file can be (over {} bytes)", address, max_bytes);
            }
            const auto now = std::chrono::steady_clock::now();
            // At most about four reports a second. Without a declared length the fraction stays 0
            // and only the megabytes in the text move.
            if (now - last_report > std::chrono::milliseconds(250)) {
                last_report = now;
                float fraction = 0.0f;
                if (length && *length > 0) fraction = std::min(1.0f, float(double(received) / double(*length)));
                progress(fmt::format("{} ({:.0f} MB)", label, double(received) / 1e6), fraction);
            }
            return {};
        });
    if (!saved) {
        if (saved.error().has(ErrorKind::Http) || saved.error().has(ErrorKind::Timeout)) return fail(std::move(saved.error()).context("reading download stream"));
        return fail(std::move(saved.error()));
    }
    const auto failed = [&](ErrorChain e) -> Status {
        remove_quietly(partial);
        return fail(std::move(e));
    };
    if (!saved->complete()) {
        return failed(ErrorChain::msg(
            fmt::format("download of {} incomplete ({} of {} bytes)", address, saved->bytes, *saved->length)));
    }
    if (saved->bytes < kSmallestModel) {
        return failed(ErrorChain::msg(fmt::format("download of {} returned an unexpectedly small file", address)));
    }
    // Run on the partial file, so a body of the right length with the wrong contents never takes
    // the destination's name.
    if (check) {
        auto ok = check(partial);
        if (!ok) return failed(std::move(ok.error()).context(fmt::format("download of {} is not usable", address)));
    }
    std::error_code ec;
    // Within one folder the rename is a single step that replaces an existing file: a reader
    // opening the destination gets the old file or the new one, not a mixture.
    fs::rename(partial, destination, ec);
    if (ec) return failed(ErrorChain::os(ec));
    progress(label, 1.0f);
    return {};
}

// Megabytes to bytes plus a tenth: 78 for "ggml-tiny.bin" gives 85,800,000. A name the loop does
// not find gets the limit of the largest entry, 3096, which is 3,405,600,000 bytes.
std::uint64_t largest_download(std::string_view file_name) {
    std::uint64_t largest = 0;
    for (const auto& [name, megabytes] : kPublishedMegabytes) {
        if (name == file_name) return megabytes * 1'100'000;
        largest = std::max(largest, megabytes);
    }
    return largest * 1'100'000;
}

// Moves a model only when it lies directly in the models folder; one the user keeps elsewhere is
// left untouched and gives nothing. The folders are compared in canonical form, so a symbolic link
// or ".." in the path does not hide a match. With the name free again, the next ensure call
// downloads the model.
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
    // Anything ending in ".bin" counts as a path: "ggml-tiny.bin" is looked up relative to the
    // working directory and never downloaded, while "tiny" and "ggml-tiny" are model names. For a
    // path only its existence is tested here.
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
    // The fixed prefix and ending make even a name of two dots an ordinary file name,
    // "ggml-...bin".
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

// Never downloads, but through usable it does delete a file that is too small.
std::optional<fs::path> present_speaker_model() {
    const fs::path file = paths::models_dir() / std::string(kSpeakerFile);
    if (usable(file, check_size)) return file;
    return std::nullopt;
}

// Nothing for partial downloads and lock files, or when the status or size cannot be read. A
// folder is listed with size 0, and a model moved aside as ".damaged" still appears with its size.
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

std::span<const OfferedModel> offered_models() {
    // Static, because the returned span only points at the array and has to stay valid after the
    // call. The sizes are display text; download limits come from kPublishedMegabytes.
    static constexpr OfferedModel kOffered[] = {
        {"tiny", "75 MB, fastest, low accuracy"},
        {"base", "142 MB"},
        {"small", "466 MB"},
        {"medium", "1.5 GB"},
        {"large-v3-turbo-q5_0", "547 MB, recommended: near large-v3 quality, fast"},
        {"large-v3-turbo-q8_0", "874 MB"},
        {"large-v3-turbo", "1.6 GB"},
        {"large-v3-q5_0", "1.1 GB, best accuracy, slower"},
        {"large-v3", "3.1 GB"},
        {"small.en", "466 MB, English only"},
        {"medium.en", "1.5 GB, English only"},
    };
    return kOffered;
}

// A models folder that cannot be opened, such as one not created yet, gives an empty list, and an
// error midway keeps the entries read so far. Directory order is unspecified, hence the sort by
// name.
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
