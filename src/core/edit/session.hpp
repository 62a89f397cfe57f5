#pragma once
// The open file and everything that changes it: the state, the edit history with its saved point, and the
// observers that show it. Every edit of every front end is one of the commands here; each returns its outcome
// and, when it changed something, tells every observer one change record naming what changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/document.hpp"
#include "core/edit/mod_apply.hpp"
#include "core/format/model.hpp"
#include "core/format/nodes.hpp"
#include "core/edit/transfer.hpp"
#include "core/edit/undo.hpp"
#include "core/edit/workbench.hpp"
#include "core/io/errors.hpp"

namespace tessaro {

// What one command changed. A view redraws what is named and reads the rest from the session as it stands.
struct TStateChange {
    uint64_t Generation = 0; // the session's generation after the change
    bool Opened = false;     // another file, or none: every view starts afresh
    bool Table = false;      // the resource table was built anew or dropped: the list is made again
    // Cells of rows FirstRow..LastRow changed (the table kept its rows).
    bool Rows = false;
    size_t FirstRow = 0;
    size_t LastRow = 0;
    // When the command knows them: the rows of that range whose bytes or ident changed (and with them their kind
    // and size). Every other row of the range kept both; only its offset, flag or mark moved. Unknown (none):
    // any cell of the range may have changed.
    std::optional<std::vector<size_t>> Rewritten;
    std::vector<size_t> Chunks; // chunks whose bytes changed, and with them their sub-sections in the tree
    bool Room = false;          // FreeBytes moved
    bool Saved = false;         // the file was written: the saved point moved
    bool Modified = false;      // the modified state after the change
    bool NamesRow(size_t row) const { return Table || Opened || (Rows && row >= FirstRow && row <= LastRow); }
    bool NamesChunk(size_t chunk) const;
};

// An undo or redo that could not be done: the text says why.
struct TUndoResult {
    bool Done = false;      // something was taken back (or done again)
    std::string Failure;    // the snapshot did not fit the state: the history is gone, the file stays modified
};

// Every command refuses with this while a command running on a worker holds the session.
class TSessionBusy : public TFailure {
public:
    TSessionBusy() : TFailure("Another command is still running") {}
};

class TSession;

// A command made on a worker thread, in three steps, so that the session's own thread never waits for it:
//  1. a Begin... command of the session (its thread) holds the session: every other command refuses until the
//     job ends, so the state stays as it is while the worker reads it;
//  2. Run (any thread) makes the command on a copy of the state whose bytes are shared, not copied;
//  3. TSession::Finish (the session's thread) takes the result in one short step, with the same history, change
//     record and modified state as the command made at once; or the job was let go meanwhile (Close, Adopt,
//     Release), and its result is dropped.
class TSessionJob {
public:
    virtual ~TSessionJob() = default;
    // Throws what the command throws (the job then has no result: Release it); TCancelled when progress does.
    void Run(const TProgress& progress = {});

private:
    friend class TSession;
    enum class TApply { Read, List, Edit, PrepareSave, Save };
    const TSession* Session_ = nullptr;
    TApply Apply_ = TApply::Edit;
    bool Listed_ = false; // the session's list was built when the job began
    TState* Target_ = nullptr; // the state the command works on: the session's own when it runs at once
    std::optional<TState> Copy_;
    std::function<bool(TState&, const TProgress&)> Command_; // true when the command changed the state
    std::function<void(const TState&, const TProgress&)> Read_; // Read: reads the session's state itself
    bool Ran_ = false;
    bool Changed_ = false;
    // Edit: the step of the history and what changed.
    TEditKind Kind_ = TEditKind::Replace;
    int Chunk_ = -1;
    size_t Row_ = 0;
    TStateChange Change_;
    std::optional<TEditSnapshot> Before_, After_;
    // PrepareSave and Save: whether the image was made anew (SettleImage), and the history's steps (before,
    // after, ...) told against it, so that nothing holds the image before.
    bool Settle_ = false;
    bool Settled_ = false;
    std::vector<TEditSnapshot> Steps_;
};

// A job and what its command returns, read once the job has run.
template <class TResult>
class TSessionTask final : public TSessionJob {
public:
    TResult Result{};
};

class TSession {
public:
    using TObserver = std::function<void(const TStateChange&)>;
    // Steps of the history kept at most; each keeps copies of what its edit changed.
    static constexpr size_t HistoryLimit = 200;

    const TState& State() const { return State_; }
    // Counts every change; work done off the interface thread carries it and is dropped once it moved on.
    uint64_t Generation() const { return Generation_; }
    // The state differs from the file last opened or saved: the history stands elsewhere than the saved point,
    // or an edit that cannot be taken back was made since.
    bool Modified() const;
    bool CanUndo() const { return Position_ > 0; }
    bool CanRedo() const { return Position_ < History_.size(); }
    size_t HistorySize() const { return History_.size(); }
    // The resource list was built since the file was opened (it is built again after an import drops it).
    bool Listed() const { return Listed_; }

    // Observers are told in the order they were added. The id forgets one.
    size_t Observe(TObserver observer);
    void Forget(size_t id);

    // ---- Work paths (the front end's bookkeeping, no part of the file) ----
    void SetExtractDir(std::string path) { State_.ExtractDir = std::move(path); }
    void SetLastReplaceDir(std::string path) { State_.LastReplaceDir = std::move(path); }
    void SetCurrentResourceFile(std::string path) { State_.CurrentResourceFile = std::move(path); }

    // A job holds the session (see TSessionJob).
    bool Busy() const { return Job_ != nullptr; }

    // ---- Commands ----
    // Opens a file here and now (the command-line tool's way).
    TOutcome Open(const std::string& path, const TOpenCallbacks& callbacks = {});
    // Forgets the open image and the history (an open on another thread begins this way).
    void Close();
    // Takes a state that Open filled elsewhere (on a worker thread) as the open file; the work paths stay.
    void Adopt(TState opened);
    TListResult List(const TProgress& progress = {});
    TReplaceResult Replace(size_t row, const std::string& path, TReplaceOptions options = {});
    TOutcome SetFlag(size_t row, uint32_t value);
    TOutcome ImportAnim(size_t chunk, const std::string& path); // the chunk's .bin, as ImportChunk
    // Into a sub-section of the chunk whose table holds unsaved edits: the edits are folded into the chunk first
    // and kept, in the same step of the history, so one undo brings the pending table back as it was.
    TTransferResult ImportNode(const TNodeAddress& node, const std::string& path);
    // The plan's replacements as one step of the history.
    TFolderApplyResult ApplyFolder(const TFolderPlan& plan, const TProgress& progress = {},
                                   TReplaceOptions options = {});
    // The mod package applied as one step of the history (nothing changes on a refusal or in a dry run).
    TModApplyResult ApplyMod(const TModPackage& package, const TModApplyOptions& options = {},
                             const TProgress& progress = {});
    // What Save does before its dialog (the ANIM rebuild); the bytes Save writes do not change.
    TOutcome PrepareSave();
    // WriteOnly is for a session that ends after the save: the table's edits stay pending in its state.
    TSaveResult Save(const std::string& chosen, TSaveMode mode = TSaveMode::Rebuild);
    TUndoResult Undo();
    TUndoResult Redo();

    // ---- The same commands as jobs, for a worker thread (TSessionJob). Each throws TSessionBusy while a job
    // holds the session. ----
    std::shared_ptr<TSessionTask<TListResult>> BeginList();
    std::shared_ptr<TSessionTask<TOutcome>> BeginImportAnim(size_t chunk, std::string path);
    std::shared_ptr<TSessionTask<TTransferResult>> BeginImportNode(const TNodeAddress& node, std::string path);
    // The plan is kept in the task: the result's files point into it.
    std::shared_ptr<TSessionTask<TFolderApplyResult>> BeginApplyFolder(TFolderPlan plan, TReplaceOptions options = {});
    // Which files of the folder replace which resources (PlanFolderReplace); changes nothing.
    std::shared_ptr<TSessionTask<TFolderPlan>> BeginPlanFolder(std::string folder);
    // Every resource of the list written into the folder as SaveAllResources writes them; changes nothing.
    std::shared_ptr<TSessionTask<TOutcome>> BeginSaveAll(std::string folder);
    // A chunk's bytes written to a file as ExportChunk writes them; changes nothing.
    std::shared_ptr<TSessionTask<TOutcome>> BeginExportChunk(size_t chunk, std::string path);
    // A node's bytes written to a file as ExportNode writes them; changes nothing.
    std::shared_ptr<TSessionTask<TTransferResult>> BeginExportNode(const TNodeAddress& node, std::string path);
    // The package is kept in the task.
    std::shared_ptr<TSessionTask<TModApplyResult>> BeginApplyMod(std::shared_ptr<const TModPackage> package,
                                                                 TModApplyOptions options = {});
    std::shared_ptr<TSessionTask<TOutcome>> BeginPrepareSave();
    std::shared_ptr<TSessionTask<TSaveResult>> BeginSave(std::string chosen, TSaveMode mode = TSaveMode::Rebuild);
    // Takes the result of a job that has run, as the command made at once would have left the session, and lets
    // the session go. False, and nothing changes, when the job was let go meanwhile or has no result.
    bool Finish(TSessionJob& job);
    // Lets the session go without the job's result (it failed or was stopped); nothing changes.
    void Release(const TSessionJob& job);
    // The open file's part of the state, for a job's worker: the work paths, which the front end may set
    // meanwhile, are left out.
    TState FileCopy() const;

private:
    friend class TSessionJob;
    struct TStep {
        TEditSnapshot Before;
        TEditSnapshot After;
    };
    // A job of this session, holding it; throws TSessionBusy when another job holds it.
    template <class TResult>
    std::shared_ptr<TSessionTask<TResult>> Begin(TSessionJob::TApply apply);
    // An edit of `kind` on `chunk` (and `row`) as a job: its step goes on the history and the change is told.
    template <class TResult, class TEdit>
    std::shared_ptr<TSessionTask<TResult>> BeginEdit(TEditKind kind, int chunk, size_t row, TStateChange change,
                                                     TEdit edit);
    // Runs the job here and now on the session's own state, and finishes it.
    template <class TJob>
    std::shared_ptr<TJob> RunHere(std::shared_ptr<TJob> job, const TProgress& progress = {});
    TStateChange FolderChange(const TFolderPlan& plan) const;
    // The folder replacement of `plan` (which `kept`, when given, keeps alive for the job).
    std::shared_ptr<TSessionTask<TFolderApplyResult>> BeginFolder(const TFolderPlan& plan,
                                                                  std::shared_ptr<const TFolderPlan> kept,
                                                                  TReplaceOptions options);
    // The file part of the state a job made, the work paths kept as they stand now; returns the file part it
    // replaces (in `next`, to be let go).
    TState TakeState(TState next);
    void Push(TStep step);
    // A new file, or none: an empty history at its saved point, the list not built; every view starts afresh.
    void Restart(bool room);
    // The chunk that PrepareSave rebuilds from the table's edits, if any.
    std::vector<size_t> ChunksSaveRebuilds() const;
    // Readies a save job to make the image anew (SettleImage) where the history can follow it: every step a
    // row edit. A whole-chunk step keeps the old chunk's sub-sections where the old image put them.
    void OfferSettle(TSessionJob& job) const;
    // On the job's thread, after its command: the history's steps told against the new image.
    static void RebaseSteps(TSessionJob& job, const TState& state);
    // In Finish: the history as the job rebased it, and what the new image changed.
    void TakeSettled(TSessionJob& job);
    // An edit done that the history cannot take back: the file stays modified until the next save.
    void Unrecoverable();
    static void RelistAfterImport(TState& state, bool listed);
    // Takes the last step back (or does the next one again).
    TUndoResult Restore(bool forward);
    TStateChange StepChange(const TEditSnapshot& snapshot) const;
    void Notify(TStateChange change);

    TState State_;
    std::vector<TStep> History_;
    size_t Position_ = 0;              // steps done; History_[Position_..] can be done again
    std::optional<size_t> SavedPoint_ = size_t{0}; // where the history stood at the last open or save; none: never again
    uint64_t Generation_ = 1;
    bool Listed_ = false;
    std::vector<std::pair<size_t, TObserver>> Observers_;
    size_t NextObserver_ = 1;
    const TSessionJob* Job_ = nullptr; // the job holding the session
};

} // namespace tessaro
