#include "engine_cpu/engine_cpu.hpp"

#include <ggml-backend.h>
#include <ggml-cpu.h>

// Each variant's registration function, under the prefix cmake/engine_variants gave it.
extern "C" {
ggml_backend_reg_t sorvik_cpu_haswell_ggml_backend_cpu_reg(void);
ggml_backend_reg_t sorvik_cpu_x64_ggml_backend_cpu_reg(void);
}

namespace sorvik::engine_cpu {
namespace {

struct Entry {
    Variant variant;
    Features needs;
    ggml_backend_reg_t (*reg)();
};

constexpr Entry kEntries[] = {
    {{"haswell", "AVX2"}, {.avx = true, .avx2 = true, .fma = true, .f16c = true, .bmi2 = true},
     sorvik_cpu_haswell_ggml_backend_cpu_reg},
    {{"x64", "SSE2"}, {}, sorvik_cpu_x64_ggml_backend_cpu_reg},
};

constexpr Variant kVariants[] = {kEntries[0].variant, kEntries[1].variant};
static_assert(std::size(kVariants) == std::size(kEntries));

bool has(const Features& have, const Features& needs) {
    return (have.avx || !needs.avx) && (have.avx2 || !needs.avx2) && (have.fma || !needs.fma) &&
           (have.f16c || !needs.f16c) && (have.bmi2 || !needs.bmi2);
}

const Entry& entry_for(const Features& features) {
    for (const Entry& e : kEntries)
        if (has(features, e.needs)) return e;
    return kEntries[std::size(kEntries) - 1];
}

const Entry& chosen_entry() {
    static const Entry& e = entry_for(processor_features());
    return e;
}

}  // namespace

Features processor_features() {
    // GCC's checks read CPUID and, for the AVX family, whether the system saves the registers.
    __builtin_cpu_init();
    return {.avx = __builtin_cpu_supports("avx") != 0,
            .avx2 = __builtin_cpu_supports("avx2") != 0,
            .fma = __builtin_cpu_supports("fma") != 0,
            .f16c = __builtin_cpu_supports("f16c") != 0,
            .bmi2 = __builtin_cpu_supports("bmi2") != 0};
}

std::span<const Variant> variants() { return kVariants; }

const Variant& pick(const Features& features) {
    const Entry& e = entry_for(features);
    return kVariants[&e - kEntries];
}

const Variant& chosen() {
    const Entry& e = chosen_entry();
    return kVariants[&e - kEntries];
}

}  // namespace sorvik::engine_cpu

// ggml's registry asks for the processor back-end here; the variant answers for itself from then on.
extern "C" ggml_backend_reg_t ggml_backend_cpu_reg(void) { return sorvik::engine_cpu::chosen_entry().reg(); }
