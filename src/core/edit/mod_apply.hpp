#pragma once
// Making a mod package from what differs between two files, and applying one to any firmware: each entry finds
// its resource by number (the k-th resource of a number, as diff pairs them), so a mod made on one firmware
// version applies to the next. Applying is all or nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/document.hpp"
#include "core/edit/mod_package.hpp"
#include "core/format/model.hpp"

namespace tessaro {

// ---- Applying one -------------------------------------------------------------------------------------------

enum class TModEntryStatus {
    Applied,  // applied (or, in a dry run, would be)
    Differs,  // applied all the same, but the firmware's resource is not the base's
    NotFound, // no k-th resource of that number in this firmware: passed over
    Present,  // the resource holds the mod's change already: passed over
    Refused,  // cannot be applied: nothing at all is
};
// "applied", "differs", "not found", "already applied", "refused".
const char* ModStatusText(TModEntryStatus status);

struct TModEntryReport {
    TModEntryStatus Status = TModEntryStatus::Applied;
    std::optional<size_t> Row; // the row the entry found
    std::string Note;          // why it differs or was refused
    TJfifState Jfif = TJfifState::Present;
};

struct TModApplyOptions {
    bool Strict = false; // an entry whose resource differs from the base's is refused
    bool DryRun = false; // check everything, change nothing
    TReplaceOptions Replace;
};

struct TModApplyResult {
    TOutcome Outcome = TOutcome::Done; // AnimNotFound, or RowOutOfRange when the resources are not listed
    std::vector<TModEntryReport> Entries; // one per entry of the package, in its order
    int64_t Room = 0;   // the room left before (negative when the file is over-full)
    int64_t Growth = 0; // what the ANIM chunk grows by with every entry that applies (negative: shrinks)
    bool Fits = true;   // the room holds that growth ("No free space in PPM!" otherwise: nothing applies)
    bool Changed = false; // the state changed (not in a dry run, nor after a refusal)
    size_t Count(TModEntryStatus status) const;
    // The entries that find their resource and apply (or would, in a dry run): applied and differs.
    size_t Applying() const { return Count(TModEntryStatus::Applied) + Count(TModEntryStatus::Differs); }
    bool Refused() const { return Outcome != TOutcome::Done || Count(TModEntryStatus::Refused) > 0 || !Fits; }
    // Not refused, and not one entry finds a resource it would change: there is nothing to apply.
    bool NothingToApply() const { return !Refused() && Applying() == 0; }
};

// Checks every entry against the listed resource table and the whole mod's growth against the room, once, as
// Save will need it; then, unless an entry is refused, the room is short or it is a dry run, makes every
// replacement (as replace does: the kind from the extension, decode, JFIF) and every flag in one pass. A refusal
// leaves the state as it was; so does a failure (thrown). Progress: entries checked.
TModApplyResult ApplyModPackage(TState& state, const TModPackage& package, const TModApplyOptions& options = {},
                                const TProgress& progress = {});

} // namespace tessaro
