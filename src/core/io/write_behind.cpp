/*
 * Runs one worker thread that takes queued append and copy jobs in order and hands each to its
 * sink outside the lock. Callers add jobs under Lock_ and signal Changed_. The worker stores a
 * sink's exception in Failure_, which later calls and Finish rethrow. Queued_ counts bytes held in
 * queued appends so Append can wait for room. Busy_ lets Finish wait for the job in hand, and
 * Stop_ ends the thread from the destructor even with jobs left.
 */
#include "core/io/write_behind.hpp"

namespace tessaro {

TWriteBehind::TWriteBehind(TAppendSink append, TCopySink copy)
    : Append_(std::move(append)), Copy_(std::move(copy)), Thread_([this] { Run(); }) {}

TWriteBehind::TWriteBehind(TAtomicFileWriter& out, TInputFile& input)
    : TWriteBehind([&out](TBytePieces bytes) { out.Append(bytes); },
                   [&out, &input](uint64_t offset, uint64_t count, TBytePieces) { out.CopyFrom(input, offset, count); }) {}

TWriteBehind::~TWriteBehind() {
    {
        const std::lock_guard<std::mutex> hold(Lock_);
        // Set under the lock so the worker cannot miss it between testing its condition and
        // waiting.
        Stop_ = true;
    }
    Changed_.notify_all();
    Thread_.join();
}

void TWriteBehind::ThrowIfFailed() {
    // Every caller holds Lock_ here, since the worker writes Failure_.
    if (Failure_) std::rethrow_exception(Failure_);
}

void TWriteBehind::Append(TBytePieces bytes) {
    TJob job;
    for (const TByteView piece : bytes) job.Bytes.insert(job.Bytes.end(), piece.begin(), piece.end());
    if (job.Bytes.empty()) return;
    std::unique_lock<std::mutex> hold(Lock_);
    // Waits for room only while appended bytes are queued, so a single 20 MiB append still enters
    // an empty queue instead of waiting forever.
    Changed_.wait(hold, [&] { return Failure_ || Queued_ == 0 || Queued_ + job.Bytes.size() <= QueuedBytes; });
    ThrowIfFailed();
    Queued_ += job.Bytes.size();
    Jobs_.push_back(std::move(job));
    Changed_.notify_all();
}

void TWriteBehind::AppendKept(TBytePieces bytes) {
    TJob job;
    for (const TByteView piece : bytes)
        if (!piece.empty()) job.Kept.push_back(piece);
    if (job.Kept.empty()) return;
    const std::lock_guard<std::mutex> hold(Lock_);
    // No wait for room: kept bytes stay with the caller and are not counted in Queued_.
    ThrowIfFailed();
    Jobs_.push_back(std::move(job));
    Changed_.notify_all();
}

void TWriteBehind::CopyFrom(uint64_t offset, uint64_t count) { Copy(offset, count, {}); }

void TWriteBehind::CopyKept(uint64_t offset, TBytePieces bytes) {
    uint64_t count = 0;
    for (const TByteView piece : bytes) count += piece.size();
    Copy(offset, count, bytes);
}

void TWriteBehind::Copy(uint64_t offset, uint64_t count, TBytePieces kept) {
    if (count == 0) return;
    const std::lock_guard<std::mutex> hold(Lock_);
    ThrowIfFailed();
    // A copy that continues the last one waiting (and keeps its bytes as that one does) joins it: fewer, longer
    // copies for the kernel.
    if (!Jobs_.empty()) {
        TJob& last = Jobs_.back();
        // A waiting copy at offset 100 of 50 bytes takes one at 150 of 30 and becomes 100 of 80,
        // while the total stays within CopyBytes and both or neither keep bytes.
        if (last.Count != 0 && last.Offset + last.Count == offset && last.Count + count <= CopyBytes &&
            last.Kept.empty() == kept.empty()) {
            last.Count += count;
            last.Kept.insert(last.Kept.end(), kept.begin(), kept.end());
            return;
        }
    }
    Jobs_.push_back({{}, std::vector<TByteView>(kept.begin(), kept.end()), offset, count});
    Changed_.notify_all();
}

void TWriteBehind::Finish() {
    std::unique_lock<std::mutex> hold(Lock_);
    Changed_.wait(hold, [&] { return Failure_ || (Jobs_.empty() && !Busy_); });
    ThrowIfFailed();
}

void TWriteBehind::Run() {
    std::unique_lock<std::mutex> hold(Lock_);
    for (;;) {
        // After a failure the worker takes no more jobs and only waits for Stop_.
        Changed_.wait(hold, [&] { return Stop_ || (!Jobs_.empty() && !Failure_); });
        if (Stop_) return;
        TJob job = std::move(Jobs_.front());
        Jobs_.pop_front();
        Busy_ = true;
        // The sink runs unlocked so callers can keep queuing meanwhile.
        hold.unlock();
        std::exception_ptr failure;
        try {
            if (job.Count != 0) {
                Copy_(job.Offset, job.Count, job.Kept);
            } else if (!job.Bytes.empty()) {
                // The copied bytes go to the sink as one piece.
                const TByteView bytes[] = {job.Bytes};
                Append_(bytes);
            } else {
                Append_(job.Kept);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        hold.lock();
        Busy_ = false;
        // Only bytes copied by Append were added to Queued_; kept appends and copies add nothing.
        if (job.Count == 0) Queued_ -= job.Bytes.size();
        if (failure) Failure_ = failure;
        Changed_.notify_all();
    }
}

} // namespace tessaro
