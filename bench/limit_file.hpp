#pragma once
// A valid flash file near the format's limit, written as it is made: records go to the disk as their bytes are
// produced, so that a file of 3.9 GiB takes a few MiB of memory to write.
#include <cstdint>
#include <string>

namespace tessaro::bench {

struct TLimitFile {
    uint64_t FileBytes = 0;
    uint64_t ImageBytes = 0;
    uint32_t Resources = 0;
    uint32_t Blobs = 0;      // blobs of 64 MiB and more
    uint32_t LargePictures = 0;
    uint32_t FlashStart = 0; // the flash area ends at 0xFFFFFFFF
};

// Writes to `out` a flash file of about fileBytes: a TEXT chunk, an ANIM chunk whose table holds `count` entries
// stored in reverse offset order (even rows the test pictures and two large JPEGs, odd rows pseudo-random blobs,
// a few of them of hundreds of MiB), a FONT chunk and the dummy chunk; the flash area ends at the top of the
// 32-bit range with 64 MiB of room (less when the image leaves less). Throws when the image would pass what the
// format can address.
TLimitFile WriteLimitFile(const std::string& out, uint64_t fileBytes, uint32_t count);

} // namespace tessaro::bench
