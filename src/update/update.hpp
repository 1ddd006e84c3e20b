// Updates: the records of the update feed and how a feed is read, version texts parsed and
// compared, what a feed offers the running version, fetching the feed, and downloading and
// verifying the offered installer into the "updates" folder of the data folder.
//
// Addresses: the feed, the installer and every redirect on the way must be https; plain http is
// taken only for a loopback host (a test's own server). SORVIK_UPDATE_URL stands in for the
// built-in feed address only when it names a loopback host, so the environment cannot point the
// program at another server's installers.
//
// Nothing downloaded is run here: a download hands back the path of an installer whose SHA-256
// matched the feed, written under a temporary name and renamed only once verified. Starting it is
// the caller's business (the command line only tells the user where updates come from).
//
// Thread-safety: plain values, and functions that keep no state and write no log lines; the check
// and the download block the calling thread. Two downloads must not run at once: each empties
// the same folder.
#pragma once

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/http.hpp"
#include "model/model.hpp"

#ifndef SORVIK_VERSION
#error "SORVIK_VERSION must be defined by the build"
#endif

namespace sorvik::update {

// The running program's version text.
inline constexpr std::string_view kCurrentVersion = SORVIK_VERSION;
// The one key of "latest" that is looked up: the feed's installers are built for it.
inline constexpr std::string_view kPlatformKey = "windows";
// A feed's body is read whole up to this many bytes.
inline constexpr std::size_t kFeedLimit = 10'485'760;
// The installer's body streams through one buffer of this size.
inline constexpr std::size_t kChunkSize = 1'048'576;
// No installer is larger than this (2 GiB): a feed or a server giving no size, or a larger one,
// cannot fill the disk.
inline constexpr std::uint64_t kInstallerLimit = 2'147'483'648;

// One installer of the feed.
struct Download {
    std::string version;
    std::string url;
    std::string sha256;     // hexadecimal, as the feed wrote it
    std::uint64_t size = 0;  // bytes; 0: not known

    bool operator==(const Download&) const = default;
};

// One entry of the release history.
struct Release {
    std::string version;
    std::string date;  // shown as it stands, never parsed
    std::map<std::string, std::vector<std::string>> notes;  // language code -> note lines

    bool operator==(const Release&) const = default;
};

struct Feed {
    std::map<std::string, Download> latest;  // platform key -> installer
    std::vector<Release> releases;           // in the feed's order

    bool operator==(const Feed&) const = default;
};

// The result of one update check.
struct UpdateInfo {
    std::optional<Download> available;     // none: the running version is the newest
    std::vector<Release> new_releases;     // what the offer brings, newest first
    std::optional<Release> current_release;  // the feed's entry for the running version
    model::DateTime checked_at;
};

// The feed document. Each record is an object (keys in any order; keys it does not know are
// skipped whatever their value) or an array of its values in the order above: a Download of 3 or
// 4, a Release of 1 to 3. A missing required key ("version", "url", "sha256"), a record key given
// twice, a value of another type (null included; "size" an integer from 0 to 2^64 - 1), nesting
// deeper than 128 levels or anything after the value fail the whole read. In the maps "latest"
// and "notes" a repeated key keeps the later value. Messages end in " at line L column C".
Result<Feed> read_feed(std::string_view text);

// The numbers of a version text: trimmed of white space, leading lower-case "v"s dropped, cut at
// the first "-" or "+", split at every "."; a piece that is not all decimal digits or does not
// fit 64 bits reads 0. Never empty, never fails.
std::vector<std::uint64_t> parse_version(std::string_view text);
// Compared number by number; when one is a prefix of the other the longer is newer (1.2.0 is
// newer than 1.2).
bool is_newer(std::string_view a, std::string_view b);
bool same_version(std::string_view a, std::string_view b);
// The order of releases newest first: whether `a` stands before `b`.
bool newest_first(const Release& a, const Release& b);

// What a feed offers `running`: the newer installer for the platform key, the releases after
// `running` up to and including the offer (newest first, equal versions in feed order), and the
// first entry of the running version. `checked_at` is left for the caller.
UpdateInfo select_update(const Feed& feed, std::string_view running);

// The note lines of a release in an interface language: the list under `language` when present
// and not empty, else the list under "en", else none (empty).
std::vector<std::string> notes_for_language(const Release& release, std::string_view language);

// The built-in feed address, or SORVIK_UPDATE_URL when it is set, valid UTF-8, not empty and
// names a loopback host (used unchanged, not trimmed).
std::string feed_address();

// An address updates may be fetched from: https, or http to a loopback host. The failure names it.
Status allowed_address(std::string_view url);

// The agent of every update request: User-Agent "Sorvik/{version} (windows)", a 20 s connection
// limit, no limit on the whole transfer but an end after 60 s without a byte, gzip accepted, at
// most 10 redirects, every address passing allowed_address.
net::http::Agent http_agent();

// The most the whole check may take: a feed that trickles in a byte at a time is given up on
// there, not when its last byte comes.
inline constexpr std::chrono::seconds kFeedCheckLimit{30};

// Fetches the feed and selects what it offers this version, within `limit` for the whole
// transfer (whole seconds, at least 1). Failures: "checking for updates ({})" with the feed
// address over the client's error (a status of 400 or above included, an address that is not
// allowed, and the time limit), "reading the update information" over the reader's error.
Result<UpdateInfo> check_for_update(std::chrono::seconds limit = kFeedCheckLimit);

// "sorvik-{version}.exe", every character of the version that may not stand in a file name
// (\ / : * ? " < > | and control characters) replaced by "_".
std::string installer_file_name(std::string_view version);

// Called on the downloading thread with the fraction done, from 0 to 1; it never decreases and
// ends at 1.0 once the installer is in place.
using DownloadProgress = std::function<void(float fraction)>;

// Empties the "updates" folder of the data folder, streams the installer into
// "{installer}.part" while its SHA-256 is computed, and renames it to the installer's name only
// when the digest matches the feed's (white space around it and ASCII case ignored) and a known
// size matches too; returns the installer's absolute path. Failures: the system's error for the
// folder, a write or the rename; "downloading {}" with the address over the client's error;
// "creating {}" with the partial file; "downloading the update" over a read error; "the
// downloaded update is damaged (checksum mismatch); please try again"; "the download was
// incomplete; please try again" (a known size differs, or the body runs past it, which ends the
// download there); "the update is larger than {} bytes" when the feed's size, the Content-Length
// or the body itself goes beyond `limit`. A failed check deletes the partial file; a network
// failure leaves it until the next download empties the folder.
Result<std::filesystem::path> download_update(const Download& download, const DownloadProgress& progress,
                                              std::uint64_t limit = kInstallerLimit);

// The running program file, canonical when that works; the system's error when it is unknown.
Result<std::filesystem::path> current_exe_path();

}  // namespace sorvik::update
