#include "core/io/release.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessaro {
namespace {

class TReleaser {
public:
    // The thread starts with the first batch, while the process runs, never while it ends.
    TReleaser() { Thread_ = std::thread([this] { Run(); }); }

    void Add(std::vector<int> descriptors) {
        if (descriptors.empty()) return;
        {
            const std::lock_guard lock(Mutex_);
            Waiting_.insert(Waiting_.end(), descriptors.begin(), descriptors.end());
            Pending_ += descriptors.size();
        }
        Wake_.notify_all();
    }

    size_t Pending() {
        const std::lock_guard lock(Mutex_);
        return Pending_;
    }

    void Wait() {
        std::unique_lock lock(Mutex_);
        Done_.wait(lock, [this] { return Pending_ == 0; });
    }

private:
    void Run() {
        std::unique_lock lock(Mutex_);
        for (;;) {
            Wake_.wait(lock, [this] { return !Waiting_.empty(); });
            // Taken a share at a time, so that Pending counts down as the blocks are freed.
            std::deque<int> share;
            constexpr size_t Share = 256;
            while (!Waiting_.empty() && share.size() < Share) {
                share.push_back(Waiting_.front());
                Waiting_.pop_front();
            }
            lock.unlock();
            for (const int fd : share) ::close(fd);
            lock.lock();
            Pending_ -= share.size();
            if (Pending_ == 0) Done_.notify_all();
        }
    }

    std::mutex Mutex_;
    std::condition_variable Wake_, Done_;
    std::deque<int> Waiting_;
    size_t Pending_ = 0;
    std::thread Thread_;
};

// Never destroyed: a job let go may still hand its files over while the process ends (after main, as static
// objects are destroyed), and the descriptors left then are closed by the system with the process.
TReleaser& Releaser() {
    static TReleaser* const releaser = new TReleaser;
    return *releaser;
}

} // namespace

void ReleaseLater(std::vector<int> descriptors) { Releaser().Add(std::move(descriptors)); }

size_t ReleasesPending() { return Releaser().Pending(); }

void WaitForReleases() { Releaser().Wait(); }

} // namespace tessaro
