// The built-in network: the file the build names (TARVIX_NETWORK_FILE, by
// default src/engine/eval/nnue/tarvix.nnue, and in a build of another shape
// the provisional network of that shape, which the build writes first) taken
// into the binary byte for byte by the assembler's .incbin. A bucketed
// network is tens of megabytes, which as C++ text would take the compiler
// minutes and gigabytes. The compiler does not see the file, so
// both builds (cmake/tarvix_core.cmake and the Makefile) declare it a
// dependency of this source: changing it, or naming another, rebuilds this
// object alone.
#include <cstdint>
#include <span>

#include "engine/eval/nnue.h"

#ifndef TARVIX_NETWORK_FILE
#error "the build defines TARVIX_NETWORK_FILE as the quoted path of the network file to embed"
#endif

// Read-only data of an ELF object (Linux and the BSDs), aligned to a cache
// line. The two labels are hidden: global to the link, so that the C++ below
// can name them, but never exported, so the compiler reaches them relative to
// the code, without a table of addresses.
asm(".section .rodata\n"
    ".balign 64\n"
    ".globl tarvix_network_begin\n"
    ".hidden tarvix_network_begin\n"
    "tarvix_network_begin:\n"
    ".incbin \"" TARVIX_NETWORK_FILE
    "\"\n"
    ".globl tarvix_network_end\n"
    ".hidden tarvix_network_end\n"
    "tarvix_network_end:\n"
    ".previous\n");

extern "C" {
[[gnu::visibility("hidden")]] extern const uint8_t tarvix_network_begin[];
[[gnu::visibility("hidden")]] extern const uint8_t tarvix_network_end[];
}

namespace tarvix {

std::span<const uint8_t> embedded_network() { return {tarvix_network_begin, tarvix_network_end}; }

}  // namespace tarvix
