#pragma once

// What every fuzz target shares: the libFuzzer entry point it defines, and a check that
// stops the run loudly when a parser breaks a promise (libFuzzer keeps the input that did
// it; the corpus driver names the file).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tavrin::fuzz {

[[noreturn]] inline void broken(const char* promise, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, promise);
    std::abort();
}

// The input as text, borrowed: exactly the bytes given, so a read past them is caught.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace tavrin::fuzz

#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            ::tavrin::fuzz::broken(#condition, __FILE__, __LINE__);                          \
        }                                                                                    \
    } while (false)
