// The bytes of a canonical 16-bit PCM WAV file (44-byte header), for fixtures that must be exact
// or deliberately damaged.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::testing {

// `data_size` overrides the data chunk's size field (a stale or lying header); the RIFF size is
// then 36 plus that value.
inline std::string pcm16_wav_bytes(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
                                   std::optional<std::uint32_t> data_size = std::nullopt) {
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [](std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v));
        s.push_back(static_cast<char>(v >> 8));
    };
    const std::uint32_t data = data_size.value_or(static_cast<std::uint32_t>(samples.size() * 2));
    std::string s = "RIFF";
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * 2 * channels);
    put16(s, static_cast<std::uint16_t>(2 * channels));
    put16(s, 16);
    s += "data";
    put32(s, data);
    for (auto v : samples) put16(s, static_cast<std::uint16_t>(v));
    return s;
}

// The same with 32-bit IEEE float samples (format tag 3).
inline std::string float32_wav_bytes(std::uint32_t rate, std::uint16_t channels, const std::vector<float>& samples) {
    std::vector<std::int16_t> halves(samples.size() * 2);
    std::memcpy(halves.data(), samples.data(), samples.size() * 4);
    std::string s = pcm16_wav_bytes(rate, channels, halves);
    const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(20, 3, 2);
    put(28, rate * 4 * channels, 4);
    put(32, 4u * channels, 2);
    put(34, 32, 2);
    return s;
}

inline std::filesystem::path write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

}  // namespace sorvik::testing
