#include "core/io/write_behind.hpp"

namespace tessaro {

TWriteBehind::TWriteBehind(TAtomicFileWriter& out, TInputFile& input)
    : Out_(out), Input_(input), Thread_([this] { Run(); }) {}

TWriteBehind::~TWriteBehind() {
    {
        const std::lock_guard<std::mutex> hold(Lock_);
        Stop_ = true;
    }
    Changed_.notify_all();
    Thread_.join();
}

void TWriteBehind::ThrowIfFailed() {
    if (Failure_) std::rethrow_exception(Failure_);
}

void TWriteBehind::Append(TBytePieces bytes) {
    TJob job;
    for (const TByteView piece : bytes) job.Bytes.insert(job.Bytes.end(), piece.begin(), piece.end());
    if (job.Bytes.empty()) return;
    std::unique_lock<std::mutex> hold(Lock_);
    Changed_.wait(hold, [&] { return Failure_ || Queued_ == 0 || Queued_ + job.Bytes.size() <= QueuedBytes; });
    ThrowIfFailed();
    Queued_ += job.Bytes.size();
    Jobs_.push_back(std::move(job));
    Changed_.notify_all();
}

void TWriteBehind::CopyFrom(uint64_t offset, uint64_t count) {
    if (count == 0) return;
    const std::lock_guard<std::mutex> hold(Lock_);
    ThrowIfFailed();
    // A copy that continues the last one waiting joins it: fewer, longer copies for the kernel.
    if (!Jobs_.empty() && Jobs_.back().Count != 0 && Jobs_.back().Offset + Jobs_.back().Count == offset &&
        Jobs_.back().Count + count <= CopyBytes) {
        Jobs_.back().Count += count;
        return;
    }
    Jobs_.push_back({{}, offset, count});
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
        Changed_.wait(hold, [&] { return Stop_ || (!Jobs_.empty() && !Failure_); });
        if (Stop_) return;
        TJob job = std::move(Jobs_.front());
        Jobs_.pop_front();
        Busy_ = true;
        hold.unlock();
        std::exception_ptr failure;
        try {
            if (job.Count != 0) {
                Out_.CopyFrom(Input_, job.Offset, job.Count);
            } else {
                const TByteView bytes[] = {job.Bytes};
                Out_.Append(bytes);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        hold.lock();
        Busy_ = false;
        if (job.Count == 0) Queued_ -= job.Bytes.size();
        if (failure) Failure_ = failure;
        Changed_.notify_all();
    }
}

} // namespace tessaro
