// Target 1: arbitrary file bytes through the whole open, then the section tree and, when the image has an
// ANIM chunk, the resource list with its rebuild round trip.
#include "fuzz_support.hpp"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("input.ppm", TByteView(data, size));
    TState state;
    if (fuzz::OpenAndWalk(state, path)) (void)fuzz::ListAndWalk(state);
    return 0;
}
