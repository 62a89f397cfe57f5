#include "core/io/buffers.hpp"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
// Linux 5.14 and 6.1 numbers, for C library headers that predate them; an older kernel refuses them harmlessly.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
#endif

#include <algorithm>
#include <cstdint>

namespace tessaro {
namespace {

constexpr uintptr_t HugePageBytes = uintptr_t{2} << 20;
// What the C library adds to a large request before it maps a block for it (its head and rounding).
constexpr size_t AllocatorHeadBytes = 32;

void AdviseHugePages([[maybe_unused]] uint8_t* begin, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    static const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(begin);
    // From the page the room begins in: advice only, so the bytes before it in that page come to no harm.
    const uintptr_t first = at & ~(pageSize - 1);
    const uintptr_t last = (at + size) & ~(pageSize - 1);
    if (last <= first || ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) return;
    // The first huge page of the block already holds the allocator's head, written before the advice, so it
    // stays in small pages. Collapse it into a huge one now where the system can; else fill in its small
    // pages in one call, which costs far less than a fault for each.
    const uintptr_t block = at & ~(HugePageBytes - 1);
    if (block != first) return;
    const uintptr_t blockEnd = std::min(block + HugePageBytes, last);
    if (blockEnd == block + HugePageBytes &&
        ::madvise(reinterpret_cast<void*>(block), HugePageBytes, MADV_COLLAPSE) == 0)
        return;
    ::madvise(reinterpret_cast<void*>(block), blockEnd - block, MADV_POPULATE_WRITE);
#endif
}

} // namespace

void ReserveBytes(TBytes& bytes, size_t capacity) {
    if (capacity <= bytes.capacity()) return;
    if (capacity - bytes.size() < LargeBufferBytes) {
        bytes.reserve(capacity);
        return;
    }
    // A block of whole huge pages (with the allocator's head) is one the system places on a huge page
    // boundary; the few bytes more are room the vector may use.
    const size_t whole = (capacity + AllocatorHeadBytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    bytes.reserve(whole - AllocatorHeadBytes);
    AdviseHugePages(bytes.data() + bytes.size(), bytes.capacity() - bytes.size());
}

TBytes CopyBytes(TByteView bytes) {
    TBytes copy;
    ReserveBytes(copy, bytes.size());
    copy.assign(bytes.begin(), bytes.end());
    return copy;
}

} // namespace tessaro
