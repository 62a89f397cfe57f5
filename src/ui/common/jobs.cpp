/*
 * Runs one job at a time on a std::thread and hands its outcome back to the interface thread
 * through calls queued on the runner. The worker records a cancellation or failure, then queues
 * Ended. Ended and Stop both go through Complete, which joins the worker, clears Job_ and calls
 * finish. Progress reports are thinned to changes of a thousandth, with at most one queued report
 * pending. RunSessionJob wraps a session job so that the session either takes its result or
 * releases it.
 */
#include "ui/common/jobs.hpp"

#include <QCoreApplication>

#include "core/io/errors.hpp"

namespace tessaro {

void TJobRunner::TJob::Step(uint64_t done, uint64_t total) {
    if (Hook_) Hook_(done, total, Stop_);
    // The throw unwinds the work and is caught in the worker as a cancellation.
    if (Stop_) throw TCancelled();
    Done_ = done;
    Total_ = total;
    // Example: 250 of 1000 gives step 250, and 251 of 100000 gives step 2; a zero total gives 0
    // instead of dividing by zero.
    const uint64_t step = total == 0 ? 0 : done * 1000 / total;
    if (step == LastStep_) return;
    LastStep_ = step;
    // exchange returns the previous flag, so only the first report since the last delivery queues
    // a post.
    if (ProgressPosted_.exchange(true)) return;
    Post([this] {
        // Cleared before the values are read: a report made meanwhile posts again.
        ProgressPosted_ = false;
        emit Runner_->Progress(Done_, Total_);
    });
}

void TJobRunner::TJob::Post(std::function<void()> what) {
    TJobRunner* runner = Runner_;
    QMetaObject::invokeMethod(
        runner,
        [runner, job = weak_from_this(), what = std::move(what)] {
            const std::shared_ptr<TJob> alive = job.lock();
            // The post is dropped if the job is gone, has been replaced by another, or is being
            // stopped.
            if (alive && runner->Job_ == alive && !alive->Stop_) what();
        },
        Qt::QueuedConnection);
}

TJobRunner::~TJobRunner() {
    Stop(false);
}

void TJobRunner::Start(std::function<void(TJob&)> work,
                       std::function<void(std::exception_ptr failure, bool stopped)> finish, TJobKind kind,
                       THook hook) {
    // Only one job may run at a time.
    if (Job_) throw TSessionBusy();
    auto job = std::make_shared<TJob>();
    job->Runner_ = this;
    // A hook passed to Start takes precedence over the runner-wide StepHook.
    job->Hook_ = hook ? std::move(hook) : StepHook;
    job->StartHook_ = StartHook;
    job->Kind_ = kind;
    job->Work_ = std::move(work);
    job->Finish_ = std::move(finish);
    Job_ = job;
    Worker_ = std::thread([this, job] {
        try {
            if (job->StartHook_) job->StartHook_(job->Stop_);
            if (job->Stop_) throw TCancelled();
            job->Work_(*job);
        } catch (const TCancelled&) {
            job->Cancelled_ = true;
        } catch (...) {
            job->Failure_ = std::current_exception();
        }
        // Capturing the shared job keeps it alive until Ended runs on the runner's thread.
        QMetaObject::invokeMethod(this, [this, job] { Ended(job); }, Qt::QueuedConnection);
    });
    emit JobsChanged();
}

void TJobRunner::Ended(const std::shared_ptr<TJob>& job) {
    if (job != Job_) return; // stopped, its worker already waited for
    Complete(job, job->Cancelled_, true);
}

void TJobRunner::Complete(const std::shared_ptr<TJob>& job, bool stopped, bool finish) {
    // Joining before reading means the worker has finished writing Failure_ and Cancelled_.
    if (Worker_.joinable()) Worker_.join();
    Job_.reset();
    if (finish) job->Finish_(stopped ? nullptr : job->Failure_, stopped);
    emit JobsChanged();
}

void TJobRunner::Stop(bool finish) {
    if (!Job_) return;
    const std::shared_ptr<TJob> job = Job_;
    // A save is never flagged to stop, so the join waits for it to end and it completes as stopped
    // only if it cancelled itself.
    if (job->Kind_ != TJobKind::Save) job->Stop_ = true;
    if (Worker_.joinable()) Worker_.join();
    Complete(job, job->Cancelled_ || job->Stop_, finish);
}

void TJobRunner::Wait(bool userInput) {
    const QEventLoop::ProcessEventsFlags flags =
        userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    while (Job_) QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void RunSessionJob(TJobRunner& runner, TSession& session, std::shared_ptr<TSessionJob> job,
                   std::function<void()> done, std::function<void(std::exception_ptr)> failed, TJobKind kind) {
    auto work = [job](TJobRunner::TJob& context) { job->Run(context.Progress()); };
    auto finish = [&session, job, done = std::move(done), failed = std::move(failed)](std::exception_ptr failure,
                                                                                      bool stopped) {
        // A stopped or failed job is released from the session, so none of its result is taken.
        if (stopped || failure) {
            session.Release(*job);
            if (failure && failed) failed(failure);
            return;
        }
        // Let go meanwhile (another file opened): the result is of a state gone by.
        if (!session.Finish(*job)) return;
        if (done) done();
    };
    try {
        runner.Start(std::move(work), std::move(finish), kind);
    } catch (...) {
        session.Release(*job);
        throw;
    }
}

} // namespace tessaro
