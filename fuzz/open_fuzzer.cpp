// Target 1: arbitrary file bytes through the whole open, then the section tree and, when the image has an
// ANIM chunk, the resource list with its rebuild round trip. The integrity report runs on the same bytes: it
// never throws, and a file that does not open is never reported clean.
#include "fuzz_support.hpp"

#include "core/inspect/verify.hpp"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("input.ppm", TByteView(data, size));
    TState state;
    const bool opened = fuzz::OpenAndWalk(state, path);
    if (opened) (void)fuzz::ListAndWalk(state);
    const TVerifyReport report = VerifyFlashBytes(TByteView(data, size));
    if (!opened) FUZZ_CHECK(!report.Ok());
    return 0;
}
