#pragma once
// Work that would hold the interface thread too long runs on a worker thread, one job at a time, while the
// window keeps repainting and shows the job's progress; what the job made is taken on the interface thread.
// The window's open and the session's long commands (list, imports, folder replacement, save) run here.
#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "core/edit/session.hpp"

namespace tessaro {

// What stopping a job would cost the user, which decides what closing or opening another file does with it.
enum class TJobKind {
    Free, // reads or writes nothing of the user's work (an open, the list, save all): stopped unasked
    Edit, // an edit the user started, or the first part of one: pending work, never stopped unasked
    Save, // writes the file: waited for to its end rather than cut off, and taken as if it had ended by itself
};

class TJobRunner final : public QObject {
    Q_OBJECT
public:
    // Called on the worker at each step of a job's progress, before the step is shown; `stop` holds once the job
    // is being stopped. Tests hold a job halfway with it.
    using THook = std::function<void(uint64_t done, uint64_t total, const std::atomic<bool>& stop)>;

    // What the worker sees of its job.
    class TJob : public std::enable_shared_from_this<TJob> {
    public:
        // Reports progress; throws TCancelled once the job is being stopped.
        void Step(uint64_t done, uint64_t total);
        TProgress Progress() { return [this](uint64_t done, uint64_t total) { Step(done, total); }; }
        bool Stopping() const { return Stop_; }
        // Runs `what` on the interface thread, unless the job has ended or was stopped by then.
        void Post(std::function<void()> what);

    private:
        friend class TJobRunner;
        TJobRunner* Runner_ = nullptr;
        THook Hook_;
        std::function<void(const std::atomic<bool>&)> StartHook_;
        std::atomic<bool> Stop_{false};
        TJobKind Kind_ = TJobKind::Free;
        // The latest progress; the bar reads it when it gets to it, so a fast worker never floods the event queue.
        std::atomic<uint64_t> Done_{0};
        std::atomic<uint64_t> Total_{0};
        std::atomic<bool> ProgressPosted_{false};
        uint64_t LastStep_ = UINT64_MAX; // the worker's own: the last thousandth reported
        // Written by the worker; read on the interface thread once the worker has ended.
        std::exception_ptr Failure_;
        bool Cancelled_ = false;
        std::function<void(TJob&)> Work_;
        std::function<void(std::exception_ptr failure, bool stopped)> Finish_;
    };

    explicit TJobRunner(QObject* parent = nullptr) : QObject(parent) {}
    // Stops the job running, if any, without finishing it.
    ~TJobRunner() override;

    // For every job started from now on (the open's own hook, when given, takes its place).
    THook StepHook;
    // Called on the worker as each job starts, before its work; tests hold a job there.
    std::function<void(const std::atomic<bool>& stop)> StartHook;

    // Runs `work` on a worker thread; `finish` then runs here with what the work threw, if anything. A job that
    // is stopped finishes at once with `stopped` set, its worker waited for, and nothing it made is taken, even
    // when its worker had ended before; a save is waited for to its end instead, and finishes as if it had ended
    // by itself. Throws TSessionBusy while another job runs.
    void Start(std::function<void(TJob&)> work, std::function<void(std::exception_ptr failure, bool stopped)> finish,
               TJobKind kind = TJobKind::Free, THook hook = {});
    bool Running() const { return Job_ != nullptr; }
    // The kind of the job running; Free when none runs.
    TJobKind Kind() const { return Job_ ? Job_->Kind_ : TJobKind::Free; }
    // Stops the job running, if any, and waits for its worker; `finish` runs unless told not to.
    void Stop(bool finish = true);
    // Runs the event loop until no job runs (a job that starts another from its finish is waited for too).
    // Without user input, a command waiting for its job is not entered again by a click meanwhile.
    void Wait(bool userInput = true);

signals:
    void Progress(uint64_t done, uint64_t total);
    // A job started or ended.
    void JobsChanged();

private:
    void Ended(const std::shared_ptr<TJob>& job);
    void Complete(const std::shared_ptr<TJob>& job, bool stopped, bool finish);

    std::shared_ptr<TJob> Job_;
    std::thread Worker_;
};

// Runs a job of the session: its command on the runner's worker, its result taken into the session on the
// interface thread, then `done`. A failure goes to `failed` and changes nothing; a job stopped or let go (another
// file opened) calls neither. A save waits to its end when stopped, so that a file being written is written.
void RunSessionJob(TJobRunner& runner, TSession& session, std::shared_ptr<TSessionJob> job,
                   std::function<void()> done, std::function<void(std::exception_ptr)> failed, TJobKind kind);

} // namespace tessaro
