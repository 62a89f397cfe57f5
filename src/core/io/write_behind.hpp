#pragma once
// A file written behind the work that produces it: appends and copies go to a thread of their own, in order, so
// that the caller reads and checks the next bytes while the disk and the kernel's copy take the ones before.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/io/bytes.hpp"
#include "core/io/files.hpp"

namespace tessaro {

// Appended bytes are copied into the queue (Append waits while more than QueuedBytes wait); copies of the input
// hold nothing. A failure of the writer (full disk, an error of the system) is thrown by the next call or by
// Finish; the writer then takes nothing more. `out` and `input` must outlive this; destroyed before Finish, what
// still waits is dropped (the caller is failing, and `out` removes its file).
class TWriteBehind {
public:
    TWriteBehind(TAtomicFileWriter& out, TInputFile& input);
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    void Append(TBytePieces bytes);
    // Adds `count` bytes of the input from `offset` on.
    void CopyFrom(uint64_t offset, uint64_t count);
    // Returns once everything given is in the file.
    void Finish();

    static constexpr size_t QueuedBytes = size_t{8} << 20;
    // The longest copy one job makes: a failing caller waits at most for one.
    static constexpr uint64_t CopyBytes = uint64_t{64} << 20;

private:
    struct TJob {
        TBytes Bytes;        // to append, when Count is 0
        uint64_t Offset = 0; // of the input, to copy
        uint64_t Count = 0;
    };
    void Run();
    void ThrowIfFailed();

    TAtomicFileWriter& Out_;
    TInputFile& Input_;
    std::mutex Lock_;
    std::condition_variable Changed_;
    std::deque<TJob> Jobs_;
    size_t Queued_ = 0; // bytes of the appends waiting
    bool Busy_ = false, Stop_ = false;
    std::exception_ptr Failure_;
    std::thread Thread_;
};

} // namespace tessaro
