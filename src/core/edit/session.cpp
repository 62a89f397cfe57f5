#include "core/edit/session.hpp"

#include <algorithm>

#include "core/io/errors.hpp"

namespace tessaro {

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
    opened.ExtractDir = std::move(State_.ExtractDir);
    opened.LastReplaceDir = std::move(State_.LastReplaceDir);
    opened.CurrentResourceFile = std::move(State_.CurrentResourceFile);
    State_ = std::move(opened);
    Restart(true);
}

void TSession::Restart(bool room) {
    History_.clear();
    Position_ = 0;
    SavedPoint_ = 0;
    Listed_ = false;
    TStateChange change;
    change.Opened = true;
    change.Room = room;
    Notify(change);
}

// ---- The list -----------------------------------------------------------------------------------------------

TListResult TSession::List(const TProgress& progress) {
    const TListResult result = BuildResourceList(State_, progress);
    if (result.Outcome == TOutcome::AnimNotFound) return result;
    Listed_ = true;
    TStateChange change;
    change.Table = true;
    Notify(change);
    return result;
}

void TSession::RelistAfterImport() {
    // A list on show is read again from the imported bytes, as part of the import itself.
    if (!Listed_ || State_.AnimChunk >= 0 || FindChunk(State_, "ANIM") < 0) return;
    try {
        BuildResourceList(State_);
    } catch (const TFailure&) {
        // The imported bytes hold no table that parses: the list stays empty.
        State_.Resources.clear();
        State_.AnimChunk = -1;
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

template <class TEdit>
bool TSession::Record(TEditKind kind, int chunk, size_t row, TStateChange change, const TEdit& edit) {
    std::optional<TEditSnapshot> before;
    try {
        before = CaptureEdit(State_, kind, chunk, row);
    } catch (const TFormatError&) {
        // Nothing to take a snapshot of: the command refuses by itself.
    }
    if (!edit()) return false;
    if (kind == TEditKind::Import) RelistAfterImport();
    if (before) {
        try {
            Push({std::move(*before), CaptureEdit(State_, kind, chunk, row)});
        } catch (const TFormatError&) {
            Unrecoverable();
        }
    } else {
        Unrecoverable();
    }
    Notify(std::move(change));
    return true;
}

TStateChange TSession::StepChange(const TEditSnapshot& snapshot) const {
    TStateChange change;
    change.Room = true;
    switch (snapshot.Kind) {
    case TEditKind::Replace:
        change.Rows = true;
        change.FirstRow = snapshot.Row;
        change.LastRow = State_.Resources.empty() ? snapshot.Row : State_.Resources.size() - 1;
        break;
    case TEditKind::DataFlag:
        change.Rows = true;
        change.FirstRow = change.LastRow = snapshot.Row;
        break;
    case TEditKind::Import:
        change.Table = true;
        change.Chunks = {static_cast<size_t>(snapshot.Chunk)};
        break;
    }
    return change;
}

TReplaceResult TSession::Replace(size_t row, const std::string& path, TReplaceOptions options) {
    TReplaceResult result;
    TStateChange change;
    change.Rows = true;
    change.FirstRow = row;
    change.LastRow = State_.Resources.empty() ? row : State_.Resources.size() - 1;
    change.Room = true;
    Record(TEditKind::Replace, FindChunk(State_, "ANIM"), row, change, [&] {
        result = tessaro::ReplaceResource(State_, row, path, options);
        return result.Outcome == TOutcome::Done;
    });
    return result;
}

TOutcome TSession::SetFlag(size_t row, uint32_t value) {
    TOutcome outcome = TOutcome::Done;
    TStateChange change;
    change.Rows = true;
    change.FirstRow = change.LastRow = row;
    change.Room = true;
    Record(TEditKind::DataFlag, FindChunk(State_, "ANIM"), row, change, [&] {
        outcome = tessaro::SetDataFlag(State_, row, value);
        return outcome == TOutcome::Done;
    });
    return outcome;
}

TOutcome TSession::ImportAnim(size_t chunk, const std::string& path) {
    TOutcome outcome = TOutcome::Done;
    TStateChange change;
    change.Table = true;
    change.Chunks = {chunk};
    change.Room = true;
    Record(TEditKind::Import, static_cast<int>(chunk), 0, change, [&] {
        outcome = ImportChunk(State_, chunk, path);
        return outcome == TOutcome::Done;
    });
    return outcome;
}

TTransferResult TSession::ImportNode(const TNodeAddress& node, const std::string& path) {
    TTransferResult result;
    TStateChange change;
    change.Table = true;
    change.Chunks = {node.Chunk};
    change.Room = true;
    Record(TEditKind::Import, static_cast<int>(node.Chunk), 0, change, [&] {
        result = tessaro::ImportNode(State_, node, path);
        return result.Outcome == TTransferOutcome::Done;
    });
    return result;
}

TFolderApplyResult TSession::ApplyFolder(const TFolderPlan& plan, const TProgress& progress,
                                          TReplaceOptions options) {
    TFolderApplyResult result;
    const int chunk = FindChunk(State_, "ANIM");
    if (chunk < 0) {
        result.Outcome = TOutcome::AnimNotFound;
        return result;
    }
    // The rows a replacement changes and every later one (offsets shift); the table keeps its rows.
    TStateChange change;
    change.Rows = true;
    change.FirstRow = State_.Resources.size();
    for (const TFolderFile* file : plan.Replacements())
        if (!file->Rows.empty()) change.FirstRow = std::min(change.FirstRow, file->Rows[0]);
    change.LastRow = State_.Resources.empty() ? 0 : State_.Resources.size() - 1;
    change.Room = true;
    // All the replacements are one step: the whole-chunk snapshot (the table included) takes them back together.
    Record(TEditKind::Import, chunk, 0, change, [&] {
        result = ApplyFolderPlan(State_, plan, progress, options);
        return result.Outcome == TOutcome::Done && !result.Applied.empty();
    });
    return result;
}

// ---- Save ---------------------------------------------------------------------------------------------------

std::vector<size_t> TSession::ChunksSaveRebuilds() const {
    const int chunk = FindChunk(State_, "ANIM");
    if (chunk < 0 || !State_.Chunks[static_cast<size_t>(chunk)].Modified) return {};
    return {static_cast<size_t>(chunk)};
}

TOutcome TSession::PrepareSave() {
    TStateChange change;
    change.Chunks = ChunksSaveRebuilds();
    const TOutcome outcome = tessaro::PrepareSave(State_);
    // The bytes Save writes are the same; the chunk's own bytes are new.
    if (!change.Chunks.empty()) Notify(change);
    return outcome;
}

TSaveResult TSession::Save(const std::string& chosen) {
    TStateChange change;
    change.Chunks = ChunksSaveRebuilds();
    change.Saved = true;
    TSaveResult result = tessaro::Save(State_, chosen);
    if (result.Outcome != TOutcome::Done) return result;
    SavedPoint_ = Position_;
    Notify(change);
    return result;
}

// ---- Undo and redo ------------------------------------------------------------------------------------------

TUndoResult TSession::Undo() { return Restore(false); }

TUndoResult TSession::Redo() { return Restore(true); }

TUndoResult TSession::Restore(bool forward) {
    TUndoResult result;
    if (forward ? !CanRedo() : !CanUndo()) return result;
    const TEditSnapshot& snapshot = forward ? History_[Position_].After : History_[Position_ - 1].Before;
    try {
        RestoreEdit(State_, snapshot);
        if (snapshot.Kind == TEditKind::Import) RelistAfterImport();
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
