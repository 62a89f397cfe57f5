#pragma once
// The open file and everything that changes it: the state, the edit history with its saved point, and the
// observers that show it. Every edit of every front end is one of the commands here; each returns its outcome
// and, when it changed something, tells every observer one change record naming what changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/document.hpp"
#include "core/format/model.hpp"
#include "core/format/nodes.hpp"
#include "core/edit/transfer.hpp"
#include "core/edit/undo.hpp"
#include "core/edit/workbench.hpp"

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
    TTransferResult ImportNode(const TNodeAddress& node, const std::string& path);
    // The plan's replacements as one step of the history.
    TFolderApplyResult ApplyFolder(const TFolderPlan& plan, const TProgress& progress = {},
                                   TReplaceOptions options = {});
    // What Save does before its dialog (the ANIM rebuild); the bytes Save writes do not change.
    TOutcome PrepareSave();
    TSaveResult Save(const std::string& chosen);
    TUndoResult Undo();
    TUndoResult Redo();

private:
    struct TStep {
        TEditSnapshot Before;
        TEditSnapshot After;
    };
    // Runs an edit of `kind` on `chunk` (and `row`); on success puts it on the history and tells the observers.
    template <class TEdit>
    bool Record(TEditKind kind, int chunk, size_t row, TStateChange change, const TEdit& edit);
    void Push(TStep step);
    // A new file, or none: an empty history at its saved point, the list not built; every view starts afresh.
    void Restart(bool room);
    // The chunk that PrepareSave rebuilds from the table's edits, if any.
    std::vector<size_t> ChunksSaveRebuilds() const;
    // An edit done that the history cannot take back: the file stays modified until the next save.
    void Unrecoverable();
    void RelistAfterImport();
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
};

} // namespace tessaro
