// The one table of addresses that the loopback check and every address override (SORVIK_*_URL)
// are held to: each override's tests set it to every address here and expect it honoured exactly
// for those that count as this computer.
#pragma once

namespace sorvik::testing {

// Which addresses count as this computer. A numeric host counts as the parser (and so the
// transfer) reads it; a host that only looks numeric is a name, looked up elsewhere, and never.
struct LoopbackCase {
    const char* url;
    bool loopback;
};
inline const LoopbackCase kLoopbackCases[] = {
    {"http://127.0.0.1:8080", true},
    {"http://localhost:1", true},
    {"https://LOCALHOST:1234", true},
    {"http://[::1]:11434", true},
    {"http://127.8.9.10", true},
    {"http://127.1", true},         // the short numeric form of 127.0.0.1
    {"http://0x7f.0.0.1", true},    // the same in hexadecimal
    {"http://127.0.0.256", false},  // no address: a name
    {"http://127.999.1.1", false},
    {"http://127.0.0.1.nip.io", false},
    {"http://localhost.example.com", false},
    {"http://user@127.0.0.1", false},
    {"http://user@evil.example/?h=127.0.0.1", false},
    {"http://128.0.0.1", false},
    {"http://[::ffff:7f00:1]", false},
    {"http://10.0.0.1", false},
    {"ftp://127.0.0.1", false},
    {"not a url", false},
};

}  // namespace sorvik::testing
