#pragma once
// Bytes that several records share: the image read once, its chunks, sub-sections and resources as views into
// it, and bytes of their own only where an edit made new ones. Copying one copies a reference, never the bytes,
// and the bytes live as long as any view of them does. Read-only: an edit makes new bytes and assigns them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/io/bytes.hpp"

namespace tessaro {

class TSharedBytes;

// Which bytes a TSharedBytes shows, without keeping them alive: it names them only while their buffer lives,
// so a buffer freed and another made at the same address is never taken for it. Tells "the same bytes" in
// constant time where a checksum would read them all.
class TBytesIdentity {
public:
    bool Names(const TSharedBytes& bytes) const;
    // Something still holds the buffer these bytes are in.
    bool Alive() const { return !Owner_.expired(); }

private:
    friend class TSharedBytes;
    std::weak_ptr<const TBytes> Owner_;
    uint64_t Offset_ = 0;
    uint64_t Size_ = 0;
};

class TSharedBytes {
public:
    TSharedBytes() = default;
    // Takes the bytes over (no copy).
    TSharedBytes(TBytes bytes) // NOLINT(google-explicit-constructor): new bytes are assigned as they are
        : Owner_(std::make_shared<const TBytes>(std::move(bytes))), Size_(Owner_->size()) {}
    TSharedBytes(std::initializer_list<uint8_t> bytes) : TSharedBytes(TBytes(bytes)) {}

    // `count` bytes from `offset` on, sharing these bytes; throws std::out_of_range past the end.
    TSharedBytes Sub(uint64_t offset, uint64_t count) const {
        if (offset > Size_ || count > Size_ - offset) throw std::out_of_range("TSharedBytes::Sub");
        TSharedBytes view;
        view.Owner_ = Owner_;
        view.Offset_ = Offset_ + offset;
        view.Size_ = count;
        return view;
    }

    const uint8_t* data() const { return Owner_ ? Owner_->data() + Offset_ : nullptr; }
    size_t size() const { return Size_; }
    bool empty() const { return Size_ == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + Size_; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    operator TByteView() const { return {data(), Size_}; } // NOLINT(google-explicit-constructor)
    TByteView View() const { return {data(), Size_}; }
    TByteView subspan(size_t offset, size_t count = std::dynamic_extent) const { return View().subspan(offset, count); }
    TByteView first(size_t count) const { return View().first(count); }
    TBytes Copy() const { return TBytes(begin(), end()); }
    // A copy where a buffer of its own is wanted (tests compare and patch bytes this way).
    operator TBytes() const { return Copy(); } // NOLINT(google-explicit-constructor)
    // True when this holds the whole of a buffer of its own (an edit's bytes) rather than a view into another.
    bool OwnsAll() const { return Owner_ && Offset_ == 0 && Size_ == Owner_->size(); }

    TBytesIdentity Identity() const {
        TBytesIdentity id;
        id.Owner_ = Owner_;
        id.Offset_ = Offset_;
        id.Size_ = Size_;
        return id;
    }

    friend bool operator==(const TSharedBytes& a, const TSharedBytes& b) { return Same(a, b); }
    friend bool operator==(const TSharedBytes& a, const TBytes& b) { return Same(a, b); }

private:
    friend class TBytesIdentity;
    static bool Same(TByteView a, TByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    std::shared_ptr<const TBytes> Owner_;
    uint64_t Offset_ = 0;
    uint64_t Size_ = 0;
};

inline bool TBytesIdentity::Names(const TSharedBytes& bytes) const {
    const std::shared_ptr<const TBytes> owner = Owner_.lock();
    return owner && owner == bytes.Owner_ && Offset_ == bytes.Offset_ && Size_ == bytes.Size_;
}

} // namespace tessaro
