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
    ~TReleaser() {
        {
            const std::lock_guard lock(Mutex_);
            Ending_ = true;
        }
        Wake_.notify_all();
        // Whatever waits is closed before the process ends: a thread still running past the end of main
        // would close descriptors under the system's own teardown.
        if (Thread_.joinable()) Thread_.join();
    }

    void Add(std::vector<int> descriptors) {
        if (descriptors.empty()) return;
        {
            const std::lock_guard lock(Mutex_);
            Waiting_.insert(Waiting_.end(), descriptors.begin(), descriptors.end());
            Pending_ += descriptors.size();
            if (!Thread_.joinable()) Thread_ = std::thread([this] { Run(); });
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
            Wake_.wait(lock, [this] { return Ending_ || !Waiting_.empty(); });
            if (Waiting_.empty()) return; // ending, nothing left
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
    bool Ending_ = false;
    std::thread Thread_;
};

TReleaser& Releaser() {
    static TReleaser releaser;
    return releaser;
}

} // namespace

void ReleaseLater(std::vector<int> descriptors) { Releaser().Add(std::move(descriptors)); }

size_t ReleasesPending() { return Releaser().Pending(); }

void WaitForReleases() { Releaser().Wait(); }

} // namespace tessaro
