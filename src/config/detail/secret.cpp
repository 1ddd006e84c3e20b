/*
 * Encrypts single settings values with AES-256-GCM under a key kept in a file of its own, and
 * decrypts them again. Protecting finds the key file, creates it on first use, and returns a
 * prefix followed by the base64 of nonce, ciphertext and tag. Unprotecting takes the same layout
 * apart and needs the same key file and the same name, since the name is authenticated along with
 * the text. The key is read from disk on each call, so nothing is shared in memory; processes
 * agree on one key through the file system alone.
 */
#include "config/detail/secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "config/config.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"
#include "winsys/folders.hpp"

namespace sorvik::config {

Result<std::filesystem::path> secret_key_file() {
    // A variable that is set but empty counts as unset.
    if (const char* v = std::getenv("SORVIK_SECRET_KEY_FILE"); v && *v) return std::filesystem::path(v);
    // Never below the current folder: a key there is left behind, or read from a folder anyone
    // may have prepared.
    if (auto config = winsys::user_config_dir()) return *config / "sorvik" / "secret.key";
    return fail_msg("there is no folder for the secret key file (HOME is not set to an absolute path)");
}

}  // namespace sorvik::config

namespace sorvik::config::detail {

namespace {

// These sizes fix the stored layout: nonce, text, tag. A 5-byte secret takes 12 + 5 + 16 = 33
// bytes, or 44 base64 characters. Changing one makes values already stored, or the existing key
// file, unreadable.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
using Key = std::array<unsigned char, kKeyBytes>;

ErrorChain errno_error(std::string context) { return ErrorChain::os_errno(errno).context(std::move(context)); }

// The key, or nothing when the file does not exist.
Result<std::optional<Key>> read_key(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as "no key yet". Other failures, such as a denied permission,
        // must stay errors, or the caller would go on to create a key where one already exists.
        if (errno == ENOENT) return std::optional<Key>{};
        return fail(errno_error(fmt::format("reading {}", file)));
    }
    const base::Fd owner(fd);
    Key key{};
    std::size_t got = 0;
    unsigned char extra = 0;
    // One read may return fewer bytes than asked for or be interrupted by a signal, so it repeats
    // until the key is full or the file ends.
    while (got < key.size()) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_error(fmt::format("reading {}", file)));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The extra one-byte read detects a file that is too long: after exactly 32 bytes it returns
    // 0, with a 33rd byte it returns 1.
    if (got != key.size() || ::read(fd, &extra, 1) != 0)
        return fail_fmt("the secret key file {} is damaged (it must hold exactly {} bytes)", file, kKeyBytes);
    return std::optional<Key>(key);
}

// A write may take only part of the data, so the pointer and the size move on by what was
// accepted. The error has no path in it; the caller adds that.
Status write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ErrorChain::os_errno(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Creates the key file with a new random key. When another process creates it at the same time,
// its key wins and is returned, so both processes protect with the same key.
Result<Key> create_key(const std::filesystem::path& file) {
    std::error_code ec;
    // A bare file name has an empty parent, which stands for the current folder and must be
    // spelled out for the calls below.
    std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder.parent_path().empty() ? "." : folder.parent_path(), ec);
        // Only the last folder is made here with access for the owner alone; those above it get
        // the usual permissions. EEXIST is fine, as another process may have made it since the
        // check.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(errno_error(fmt::format("creating {}", folder)));
    }
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail_msg("no random bytes for a secret key");

    // The temporary file lives in the target's folder because a hard link cannot cross file
    // systems.
    const std::filesystem::path temp = util::next_temp_path(folder, file);
    // O_EXCL refuses a name that is already there, and mode 0600 applies from creation, so the key
    // is at no moment readable by other users.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_error(fmt::format("creating {}", temp)));
    Status written;
    {
        const base::Fd owner(fd);
        written = write_all(fd, key.data(), key.size());
        // The bytes are flushed before the final name exists, so a crash after the link does not
        // leave that name on a key that never reached the disk.
        if (written && ::fsync(fd) != 0) written = fail(ErrorChain::os_errno(errno));
    }
    if (!written) {
        ::unlink(temp.c_str());
        return fail(std::move(written.error()).context(fmt::format("writing {}", temp)));
    }
    // A hard link never replaces an existing file, unlike a rename.
    int linked = ::link(temp.c_str(), file.c_str());
    // Saved at once, because the unlink below may overwrite errno.
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (link_errno != EEXIST) return fail(ErrorChain::os_errno(link_errno).context(fmt::format("creating {}", file)));
        // Losing the race is not an error: the other process linked its file only after writing it
        // in full, so a whole key can be read here. The new key is dropped, having protected
        // nothing yet.
        auto existing = SORVIK_TRY(read_key(file));
        if (!existing) return fail_fmt("the secret key file {} vanished while it was created", file);
        return *existing;
    }
    return key;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts a byte of 0x80 or more could be negative and smear ones over the bits
        // of its neighbours.
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over. Missing bits count as zero and '=' fills the group up to
    // four: "M" gives "TQ==", "Ma" gives "TWE=".
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict decoder: the length must be a multiple of four, '=' may stand only in the last two
// places, and nothing may follow it. Empty text decodes to an empty string, not to a failure.
std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;
        // The search covers 64 characters, which leaves out the array's closing zero byte.
        const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (!at) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(at - kAlphabet);
        bits += 6;
        // A byte is taken whenever eight bits are waiting. For "TWE=" the count runs 6, 12, 10:
        // 'M' leaves 4 bits over, 'a' leaves 2, and those are dropped. Older bits stay higher in
        // the buffer, where the mask hides them.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Binds a protected value to its setting: text copied under another name fails the tag check.
// Changing this wording would make all stored values unreadable.
std::string associated_data(std::string_view name) { return fmt::format("sorvik settings secret {}", name); }

}  // namespace

bool is_protected(std::string_view stored) { return stored.starts_with(kProtectedPrefix); }

Result<std::string> protect(std::string_view secret, std::string_view name) {
    const auto file = SORVIK_TRY(secret_key_file());
    auto existing = SORVIK_TRY(read_key(file));
    Key key;
    if (existing) key = *existing;
    else key = SORVIK_TRY(create_key(file));

    std::string out(kNonceBytes + secret.size() + kTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // Each call needs a fresh nonce, since GCM loses its protection when one repeats under the
    // same key. It also makes the same secret come out differently each time.
    if (RAND_bytes(bytes, kNonceBytes) != 1) return fail_msg("no random bytes to protect a secret");
    std::string aad = associated_data(name);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order is fixed by OpenSSL: cipher, nonce length, then key and nonce, then the name with
    // no output buffer, which marks it as authenticated only, then the text. The tag exists only
    // after the final step. The chain stops at the first call that fails.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), bytes + kNonceBytes, &len,
                                reinterpret_cast<const unsigned char*>(secret.data()),
                                static_cast<int>(secret.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceBytes + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes + kNonceBytes + secret.size()) == 1;
    if (!ok) return fail_msg("protecting a secret failed");
    return std::string(kProtectedPrefix) + base64(out);
}

Result<std::string> unprotect(std::string_view stored, std::string_view name) {
    const auto file = SORVIK_TRY(secret_key_file());
    const auto existing = SORVIK_TRY(read_key(file));
    // No key is created here, since a new one could not open a value made with the old one.
    if (!existing) return fail_fmt("there is no secret key file {}", file);
    const Key& key = *existing;

    // The prefix is skipped by length without being compared, so callers test is_protected first.
    // The min keeps substr from throwing on a shorter text, which then decodes to nothing and is
    // reported as damaged.
    auto raw = unbase64(stored.substr(std::min(stored.size(), kProtectedPrefix.size())));
    // This check keeps the subtraction below from wrapping around. Exactly 28 bytes is valid and
    // means an empty secret.
    if (!raw || raw->size() < kNonceBytes + kTagBytes) return fail_msg("the protected value is damaged");
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
    std::size_t text_size = raw->size() - kNonceBytes - kTagBytes;
    std::string plain(text_size, '\0');
    std::string aad = associated_data(name);
    std::array<unsigned char, kTagBytes> tag{};
    std::copy(bytes + kNonceBytes + text_size, bytes + raw->size(), tag.begin());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // Mirrors the steps of protect, but the tag goes in before the final call, which does the
    // comparing. The update has by then already written text that is not verified, so plain must
    // not be used unless the whole chain succeeded.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kNonceBytes,
                                static_cast<int>(text_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    // A different key, a different name and altered bytes all fail the same tag check and cannot
    // be told apart, so they share one message.
    if (!ok || !base::is_valid_utf8(plain))
        return fail_msg("the protected value was not made with this account's secret key");
    return plain;
}

}  // namespace sorvik::config::detail
