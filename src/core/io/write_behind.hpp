#pragma once
// A file written behind the work that produces it: appends and copies go to a thread of their own, in order, so
// that the caller reads and checks the next bytes while the disk and the kernel's copy take the ones before.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/io/bytes.hpp"
#include "core/io/files.hpp"

namespace tessaro {

// Appended bytes are copied into the queue (Append waits while more than QueuedBytes wait), or stay where they are
// when the caller keeps them until Finish (AppendKept); copies hold nothing. A failure of the writer (full disk,
// an error of the system) is thrown by the next call or by Finish; the writer then takes nothing more. What the
// sinks write to must outlive this; destroyed before Finish, what still waits is dropped (the caller is failing,
// and the file is removed by its owner).
class TWriteBehind {
public:
    using TAppendSink = std::function<void(TBytePieces)>;
    // `kept`: the same bytes, where the caller keeps them (CopyKept), else none.
    using TCopySink = std::function<void(uint64_t offset, uint64_t count, TBytePieces kept)>;
    TWriteBehind(TAppendSink append, TCopySink copy);
    // Into `out`, copies from `input`.
    TWriteBehind(TAtomicFileWriter& out, TInputFile& input);
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    void Append(TBytePieces bytes);
    void AppendKept(TBytePieces bytes);
    // Adds `count` bytes of the source from `offset` on.
    void CopyFrom(uint64_t offset, uint64_t count);
    // Adds the bytes of the source from `offset` on that `bytes`, kept by the caller until Finish, hold too.
    void CopyKept(uint64_t offset, TBytePieces bytes);
    // Returns once everything given is in the file.
    void Finish();

    static constexpr size_t QueuedBytes = size_t{8} << 20;
    // The longest copy one job makes: a failing caller waits at most for one.
    static constexpr uint64_t CopyBytes = uint64_t{64} << 20;

private:
    struct TJob {
        TBytes Bytes;                 // to append, when Count is 0
        std::vector<TByteView> Kept;  // to append when Count is 0; else the bytes copied, if the caller keeps them
        uint64_t Offset = 0;          // of the source, to copy
        uint64_t Count = 0;
    };
    void Copy(uint64_t offset, uint64_t count, TBytePieces kept);
    void Run();
    void ThrowIfFailed();

    TAppendSink Append_;
    TCopySink Copy_;
    std::mutex Lock_;
    std::condition_variable Changed_;
    std::deque<TJob> Jobs_;
    size_t Queued_ = 0; // bytes of the appends waiting
    bool Busy_ = false, Stop_ = false;
    std::exception_ptr Failure_;
    std::thread Thread_;
};

} // namespace tessaro
