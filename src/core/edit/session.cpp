#include "core/edit/session.hpp"

#include <algorithm>
#include <thread>

#include "core/edit/saved_file.hpp"
#include "core/io/errors.hpp"

namespace tessaro {
namespace {

// Drops the last hold on `garbage` on a thread of its own.
void LetGoElsewhere(TState garbage) {
    std::thread([held = std::make_shared<TState>(std::move(garbage))]() mutable { held.reset(); }).detach();
}

} // namespace

bool TStateChange::NamesChunk(size_t chunk) const {
    return Opened || std::find(Chunks.begin(), Chunks.end(), chunk) != Chunks.end();
}

bool TSession::Modified() const {
    return State_.IsOpen() && SavedPoint_ != Position_;
}

size_t TSession::Observe(TObserver observer) {
    Observers_.emplace_back(NextObserver_, std::move(observer));
    return NextObserver_++;
}

void TSession::Forget(size_t id) {
    std::erase_if(Observers_, [id](const auto& entry) { return entry.first == id; });
}

void TSession::Notify(TStateChange change) {
    change.Generation = ++Generation_;
    change.Modified = Modified();
    // A copy: an observer may forget itself or add another while it is told.
    const auto observers = Observers_;
    for (const auto& entry : observers) entry.second(change);
}

// ---- Open ---------------------------------------------------------------------------------------------------

TOutcome TSession::Open(const std::string& path, const TOpenCallbacks& callbacks) {
    if (Busy()) throw TSessionBusy();
    TState opened;
    TOutcome outcome = TOutcome::Done;
    try {
        outcome = tessaro::Open(opened, path, callbacks);
    } catch (...) {
        // What was tried is shown even so: the name, size and CRC of the file, no image.
        Adopt(std::move(opened));
        throw;
    }
    Adopt(std::move(opened));
    return outcome;
}

void TSession::Close() {
    State_.CloseImage();
    Restart(false);
}

void TSession::Adopt(TState opened) {
    TakeState(std::move(opened));
    Restart(true);
}

TState TSession::TakeState(TState next) {
    // Only the file's part changes hands, moved both ways: the work paths stay the front end's.
    std::swap(State_.File(), next.File());
    return next;
}

void TSession::Restart(bool room) {
    // A job of the file before is let go: its result is dropped.
    Job_ = nullptr;
    History_.clear();
    Position_ = 0;
    SavedPoint_ = 0;
    Listed_ = false;
    TStateChange change;
    change.Opened = true;
    change.Room = room;
    Notify(change);
}

// ---- Jobs ---------------------------------------------------------------------------------------------------

TState TSession::FileCopy() const {
    TState copy;
    copy.File() = State_.File();
    return copy;
}

void TSessionJob::Run(const TProgress& progress) {
    if (Apply_ == TApply::Read) {
        // The session is held: its state stays as it is while it is read here.
        Read_(Session_->State_, progress);
        Ran_ = true;
        return;
    }
    if (!Target_) Target_ = &Copy_.emplace(Session_->FileCopy());
    TState& state = *Target_;
    if (Apply_ != TApply::Edit) {
        Changed_ = Command_(state, progress);
        Ran_ = true;
        return;
    }
    try {
        Before_ = CaptureEdit(state, Kind_, Chunk_, Row_);
    } catch (const TFormatError&) {
        // Nothing to take a snapshot of: the command refuses by itself.
    }
    Changed_ = Command_(state, progress);
    Ran_ = true;
    if (!Changed_) return;
    if (Kind_ == TEditKind::Import) TSession::RelistAfterImport(state, Listed_);
    if (!Before_) return;
    try {
        After_ = CaptureEdit(state, Kind_, Chunk_, Row_);
    } catch (const TFormatError&) {
        Before_.reset(); // the step cannot be taken back
    }
}

template <class TResult>
std::shared_ptr<TSessionTask<TResult>> TSession::Begin(TSessionJob::TApply apply) {
    if (Busy()) throw TSessionBusy();
    auto job = std::make_shared<TSessionTask<TResult>>();
    job->Session_ = this;
    job->Apply_ = apply;
    job->Listed_ = Listed_;
    Job_ = job.get();
    return job;
}

template <class TResult, class TEdit>
std::shared_ptr<TSessionTask<TResult>> TSession::BeginEdit(TEditKind kind, int chunk, size_t row,
                                                           TStateChange change, TEdit edit) {
    auto job = Begin<TResult>(TSessionJob::TApply::Edit);
    job->Kind_ = kind;
    job->Chunk_ = chunk;
    job->Row_ = row;
    job->Change_ = std::move(change);
    job->Command_ = [result = &job->Result, edit = std::move(edit)](TState& state, const TProgress& progress) {
        return edit(state, progress, *result);
    };
    return job;
}

template <class TJob>
std::shared_ptr<TJob> TSession::RunHere(std::shared_ptr<TJob> job, const TProgress& progress) {
    job->Target_ = &State_;
    try {
        job->Run(progress);
    } catch (...) {
        Release(*job);
        throw;
    }
    Finish(*job);
    return job;
}

void TSession::Release(const TSessionJob& job) {
    if (Job_ == &job) Job_ = nullptr;
}

bool TSession::Finish(TSessionJob& job) {
    if (Job_ != &job) return false;
    Job_ = nullptr;
    if (!job.Ran_) return false;
    if (!job.Changed_) return true;
    // The image before a settle goes last, on a thread of its own: giving a large file's bytes back to the system
    // takes longer than the interface can wait.
    std::optional<TState> before;
    if (job.Copy_) {
        // A save names the file it wrote there.
        std::string written = std::move(job.Copy_->CurrentResourceFile);
        TState old = TakeState(std::move(*job.Copy_));
        if (job.Settled_) before.emplace(std::move(old));
        job.Copy_.reset();
        if (job.Apply_ == TSessionJob::TApply::Save) State_.CurrentResourceFile = std::move(written);
    }
    switch (job.Apply_) {
    case TSessionJob::TApply::Read:
        break;
    case TSessionJob::TApply::List: {
        Listed_ = true;
        TStateChange change;
        change.Table = true;
        Notify(change);
        break;
    }
    case TSessionJob::TApply::Edit:
        if (job.Before_ && job.After_)
            Push({std::move(*job.Before_), std::move(*job.After_)});
        else
            Unrecoverable();
        Notify(job.Change_);
        break;
    case TSessionJob::TApply::PrepareSave:
        if (job.Settled_) TakeSettled(job);
        // The bytes Save writes are the same; the chunk's own bytes are new.
        if (!job.Change_.Chunks.empty()) Notify(job.Change_);
        break;
    case TSessionJob::TApply::Save:
        if (job.Settled_) TakeSettled(job);
        SavedPoint_ = Position_;
        Notify(job.Change_);
        break;
    }
    if (before) LetGoElsewhere(std::move(*before));
    return true;
}

// ---- The list -----------------------------------------------------------------------------------------------

std::shared_ptr<TSessionTask<TListResult>> TSession::BeginList() {
    auto job = Begin<TListResult>(TSessionJob::TApply::List);
    job->Command_ = [result = &job->Result](TState& state, const TProgress& progress) {
        *result = BuildResourceList(state, progress);
        return result->Outcome != TOutcome::AnimNotFound;
    };
    return job;
}

TListResult TSession::List(const TProgress& progress) {
    return RunHere(BeginList(), progress)->Result;
}

void TSession::RelistAfterImport(TState& state, bool listed) {
    // A list on show is read again from the imported bytes, as part of the import itself.
    if (!listed || state.AnimChunk >= 0 || FindChunk(state, "ANIM") < 0) return;
    try {
        BuildResourceList(state);
    } catch (const TFailure&) {
        // The imported bytes hold no table that parses: the list stays empty.
        state.Resources.clear();
        state.AnimChunk = -1;
    }
}

// ---- Edits and their history --------------------------------------------------------------------------------

void TSession::Push(TStep step) {
    History_.resize(Position_);
    // The saved point was among the steps just cut off: nothing can bring it back.
    if (SavedPoint_ && *SavedPoint_ > Position_) SavedPoint_.reset();
    History_.push_back(std::move(step));
    ++Position_;
    if (History_.size() > HistoryLimit) {
        History_.erase(History_.begin());
        --Position_;
        if (SavedPoint_) SavedPoint_ = *SavedPoint_ == 0 ? std::nullopt : std::optional<size_t>(*SavedPoint_ - 1);
    }
}

void TSession::Unrecoverable() {
    History_.clear();
    Position_ = 0;
    SavedPoint_.reset();
}

TStateChange TSession::StepChange(const TEditSnapshot& snapshot) const {
    TStateChange change;
    change.Room = true;
    switch (snapshot.Kind) {
    case TEditKind::Replace:
        change.Rows = true;
        change.FirstRow = snapshot.Row;
        change.LastRow = State_.Resources.empty() ? snapshot.Row : State_.Resources.size() - 1;
        change.Rewritten = std::vector<size_t>{snapshot.Row};
        break;
    case TEditKind::DataFlag:
        change.Rows = true;
        change.FirstRow = change.LastRow = snapshot.Row;
        change.Rewritten = std::vector<size_t>{};
        break;
    case TEditKind::Import:
        change.Table = true;
        change.Chunks = {static_cast<size_t>(snapshot.Chunk)};
        break;
    }
    return change;
}

TReplaceResult TSession::Replace(size_t row, const std::string& path, TReplaceOptions options) {
    TStateChange change;
    change.Rows = true;
    change.FirstRow = row;
    change.LastRow = State_.Resources.empty() ? row : State_.Resources.size() - 1;
    // The later rows only move: their bytes stay.
    change.Rewritten = std::vector<size_t>{row};
    change.Room = true;
    return RunHere(BeginEdit<TReplaceResult>(TEditKind::Replace, FindChunk(State_, "ANIM"), row, change,
                                             [row, path, options](TState& state, const TProgress&, TReplaceResult& result) {
                                                 result = tessaro::ReplaceResource(state, row, path, options);
                                                 return result.Outcome == TOutcome::Done;
                                             }))
        ->Result;
}

TOutcome TSession::SetFlag(size_t row, uint32_t value) {
    TStateChange change;
    change.Rows = true;
    change.FirstRow = change.LastRow = row;
    change.Rewritten = std::vector<size_t>{}; // a flag word: bytes and ident stay
    change.Room = true;
    return RunHere(BeginEdit<TOutcome>(TEditKind::DataFlag, FindChunk(State_, "ANIM"), row, change,
                                       [row, value](TState& state, const TProgress&, TOutcome& outcome) {
                                           outcome = tessaro::SetDataFlag(state, row, value);
                                           return outcome == TOutcome::Done;
                                       }))
        ->Result;
}

std::shared_ptr<TSessionTask<TOutcome>> TSession::BeginImportAnim(size_t chunk, std::string path) {
    TStateChange change;
    change.Table = true;
    change.Chunks = {chunk};
    change.Room = true;
    return BeginEdit<TOutcome>(TEditKind::Import, static_cast<int>(chunk), 0, change,
                               [chunk, path = std::move(path)](TState& state, const TProgress&, TOutcome& outcome) {
                                   outcome = ImportChunk(state, chunk, path);
                                   return outcome == TOutcome::Done;
                               });
}

TOutcome TSession::ImportAnim(size_t chunk, const std::string& path) {
    return RunHere(BeginImportAnim(chunk, path))->Result;
}

std::shared_ptr<TSessionTask<TTransferResult>> TSession::BeginImportNode(const TNodeAddress& node, std::string path) {
    TStateChange change;
    change.Table = true;
    change.Chunks = {node.Chunk};
    change.Room = true;
    return BeginEdit<TTransferResult>(
        TEditKind::Import, static_cast<int>(node.Chunk), 0, change,
        [node, path = std::move(path)](TState& state, const TProgress&, TTransferResult& result) {
            result = tessaro::ImportNode(state, node, path);
            return result.Outcome == TTransferOutcome::Done;
        });
}

TTransferResult TSession::ImportNode(const TNodeAddress& node, const std::string& path) {
    return RunHere(BeginImportNode(node, path))->Result;
}

TStateChange TSession::FolderChange(const TFolderPlan& plan) const {
    // The rows a replacement changes and every later one (offsets shift); the table keeps its rows.
    TStateChange change;
    change.Rows = true;
    change.FirstRow = State_.Resources.size();
    for (const TFolderFile* file : plan.Replacements())
        if (!file->Rows.empty()) change.FirstRow = std::min(change.FirstRow, file->Rows[0]);
    change.LastRow = State_.Resources.empty() ? 0 : State_.Resources.size() - 1;
    change.Room = true;
    return change;
}

std::shared_ptr<TSessionTask<TFolderApplyResult>> TSession::BeginFolder(const TFolderPlan& plan,
                                                                        std::shared_ptr<const TFolderPlan> kept,
                                                                        TReplaceOptions options) {
    const int chunk = FindChunk(State_, "ANIM");
    // All the replacements are one step: the whole-chunk snapshot (the table included) takes them back together.
    return BeginEdit<TFolderApplyResult>(
        TEditKind::Import, chunk, 0, FolderChange(plan),
        [&plan, kept = std::move(kept), options, chunk](TState& state, const TProgress& progress,
                                                         TFolderApplyResult& result) {
            if (chunk < 0) {
                result.Outcome = TOutcome::AnimNotFound;
                return false;
            }
            result = ApplyFolderPlan(state, plan, progress, options);
            return result.Outcome == TOutcome::Done && !result.Applied.empty();
        });
}

std::shared_ptr<TSessionTask<TFolderApplyResult>> TSession::BeginApplyFolder(TFolderPlan plan,
                                                                             TReplaceOptions options) {
    auto kept = std::make_shared<const TFolderPlan>(std::move(plan));
    const TFolderPlan& held = *kept;
    return BeginFolder(held, std::move(kept), options);
}

TFolderApplyResult TSession::ApplyFolder(const TFolderPlan& plan, const TProgress& progress,
                                          TReplaceOptions options) {
    // The caller's plan, not a copy: its files are the ones the result points to.
    return RunHere(BeginFolder(plan, nullptr, options), progress)->Result;
}

std::shared_ptr<TSessionTask<TFolderPlan>> TSession::BeginPlanFolder(std::string folder) {
    auto job = Begin<TFolderPlan>(TSessionJob::TApply::Read);
    job->Read_ = [plan = &job->Result, folder = std::move(folder)](const TState& state, const TProgress&) {
        *plan = PlanFolderReplace(state, folder);
    };
    return job;
}

std::shared_ptr<TSessionTask<TOutcome>> TSession::BeginSaveAll(std::string folder) {
    auto job = Begin<TOutcome>(TSessionJob::TApply::Read);
    job->Read_ = [result = &job->Result, folder = std::move(folder)](const TState& state, const TProgress& progress) {
        *result = SaveAllResources(state, folder, progress);
    };
    return job;
}

std::shared_ptr<TSessionTask<TOutcome>> TSession::BeginExportChunk(size_t chunk, std::string path) {
    auto job = Begin<TOutcome>(TSessionJob::TApply::Read);
    job->Read_ = [result = &job->Result, chunk, path = std::move(path)](const TState& state, const TProgress&) {
        *result = ExportChunk(state, chunk, path);
    };
    return job;
}

std::shared_ptr<TSessionTask<TTransferResult>> TSession::BeginExportNode(const TNodeAddress& node, std::string path) {
    auto job = Begin<TTransferResult>(TSessionJob::TApply::Read);
    job->Read_ = [result = &job->Result, node, path = std::move(path)](const TState& state, const TProgress&) {
        *result = ExportNode(state, node, path);
    };
    return job;
}

std::shared_ptr<TSessionTask<TModApplyResult>> TSession::BeginApplyMod(std::shared_ptr<const TModPackage> package,
                                                                       TModApplyOptions options) {
    // Every row may move (offsets shift after each replacement); the whole-chunk snapshot takes it all back.
    TStateChange change;
    change.Rows = true;
    change.FirstRow = 0;
    change.LastRow = State_.Resources.empty() ? 0 : State_.Resources.size() - 1;
    change.Room = true;
    return BeginEdit<TModApplyResult>(
        TEditKind::Import, FindChunk(State_, "ANIM"), 0, change,
        [package = std::move(package), options](TState& state, const TProgress& progress, TModApplyResult& result) {
            result = ApplyModPackage(state, *package, options, progress);
            return result.Changed;
        });
}

TModApplyResult TSession::ApplyMod(const TModPackage& package, const TModApplyOptions& options,
                                   const TProgress& progress) {
    // Borrowed for the call: the job ends before it returns.
    return RunHere(BeginApplyMod(std::shared_ptr<const TModPackage>(&package, [](const TModPackage*) {}), options),
                   progress)
        ->Result;
}

// ---- Save ---------------------------------------------------------------------------------------------------

std::vector<size_t> TSession::ChunksSaveRebuilds() const {
    const int chunk = FindChunk(State_, "ANIM");
    if (chunk < 0 || !State_.Chunks[static_cast<size_t>(chunk)].Modified) return {};
    return {static_cast<size_t>(chunk)};
}

void TSession::OfferSettle(TSessionJob& job) const {
    if (ChunksSaveRebuilds().empty()) return;
    job.Steps_.reserve(2 * History_.size());
    for (const TStep& step : History_) {
        if (step.Before.Kind == TEditKind::Import) {
            job.Steps_.clear();
            return;
        }
        // Copies share the bytes; the job's thread rebases them while this history stays as it is.
        job.Steps_.push_back(step.Before);
        job.Steps_.push_back(step.After);
    }
    job.Settle_ = true;
}

void TSession::RebaseSteps(TSessionJob& job, const TState& state) {
    for (TEditSnapshot& step : job.Steps_) {
        try {
            RebaseEdit(step, state);
        } catch (const std::exception&) {
            // Kept as taken (RebaseEdit changes nothing when it fails): it still restores exactly, holding what
            // it holds.
        }
    }
}

void TSession::TakeSettled(TSessionJob& job) {
    // The history cannot have moved while the job held the session.
    if (job.Steps_.size() != 2 * History_.size()) job.Steps_.clear();
    for (size_t i = 0; i < History_.size() && !job.Steps_.empty(); ++i) {
        History_[i].Before = std::move(job.Steps_[2 * i]);
        History_[i].After = std::move(job.Steps_[2 * i + 1]);
    }
    job.Steps_.clear();
    // Every chunk's bytes are views of the new image. The table was read again from it with the same rows
    // (SettleImage checks them): only their marks went, which a list made again would cost far more to show.
    if (Listed_ && !State_.Resources.empty()) {
        job.Change_.Rows = true;
        job.Change_.FirstRow = 0;
        job.Change_.LastRow = State_.Resources.size() - 1;
        job.Change_.Rewritten = std::vector<size_t>{};
    }
    job.Change_.Room = true;
    job.Change_.Chunks.clear();
    for (size_t k = 0; k < State_.Chunks.size(); ++k) job.Change_.Chunks.push_back(k);
}

std::shared_ptr<TSessionTask<TOutcome>> TSession::BeginPrepareSave() {
    auto job = Begin<TOutcome>(TSessionJob::TApply::PrepareSave);
    job->Change_.Chunks = ChunksSaveRebuilds();
    OfferSettle(*job);
    job->Command_ = [result = &job->Result, task = job.get()](TState& state, const TProgress&) {
        if (task->Settle_ && SettleImage(state)) {
            task->Settled_ = true;
            RebaseSteps(*task, state);
        }
        *result = tessaro::PrepareSave(state);
        return true;
    };
    return job;
}

TOutcome TSession::PrepareSave() {
    return RunHere(BeginPrepareSave())->Result;
}

std::shared_ptr<TSessionTask<TSaveResult>> TSession::BeginSave(std::string chosen, TSaveMode mode) {
    auto job = Begin<TSaveResult>(TSessionJob::TApply::Save);
    // Written from the table's pieces, the chunk keeps its bytes (and its edits stay pending).
    if (mode == TSaveMode::Rebuild) job->Change_.Chunks = ChunksSaveRebuilds();
    job->Change_.Saved = true;
    if (mode == TSaveMode::Rebuild) OfferSettle(*job);
    job->Command_ = [result = &job->Result, task = job.get(), chosen = std::move(chosen),
                     mode](TState& state, const TProgress&) {
        if (!task->Settle_) {
            *result = tessaro::Save(state, chosen, mode);
            return result->Outcome == TOutcome::Done;
        }
        // Written from the pieces first, so that a failed write changes nothing; then the state becomes the
        // image written, or, where it cannot, takes the rebuilt chunk as before.
        *result = tessaro::Save(state, chosen, TSaveMode::WriteOnly);
        if (result->Outcome != TOutcome::Done) return false;
        if (SettleImage(state)) {
            task->Settled_ = true;
            RebaseSteps(*task, state);
        } else {
            tessaro::PrepareSave(state);
        }
        return true;
    };
    return job;
}

TSaveResult TSession::Save(const std::string& chosen, TSaveMode mode) {
    auto job = RunHere(BeginSave(chosen, mode));
    return job->Result;
}

// ---- Undo and redo ------------------------------------------------------------------------------------------

TUndoResult TSession::Undo() { return Restore(false); }

TUndoResult TSession::Redo() { return Restore(true); }

TUndoResult TSession::Restore(bool forward) {
    if (Busy()) throw TSessionBusy();
    TUndoResult result;
    if (forward ? !CanRedo() : !CanUndo()) return result;
    const TEditSnapshot& snapshot = forward ? History_[Position_].After : History_[Position_ - 1].Before;
    try {
        RestoreEdit(State_, snapshot);
        if (snapshot.Kind == TEditKind::Import) RelistAfterImport(State_, Listed_);
        forward ? ++Position_ : --Position_;
        result.Done = true;
        Notify(StepChange(snapshot));
    } catch (const TFailure& failure) {
        result.Failure = failure.what();
        Unrecoverable();
        TStateChange change;
        change.Room = true;
        Notify(change);
    }
    return result;
}

} // namespace tessaro
