#pragma once
// A hex view that paints only the lines on screen: offset, 16 bytes, their Latin-1 column. The bytes come from
// a reader, so a view of a whole 256 MiB image costs no copy and scrolls as fast as a small one.
#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>

namespace tessaro {

class THexView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit THexView(QWidget* parent = nullptr);

    // size bytes, read through byteAt(0 .. size - 1); offsets shown from base on.
    void SetBytes(uint64_t size, uint64_t base, std::function<uint8_t(uint64_t)> byteAt);
    void Clear();
    // Marks count bytes from image offset `offset` and scrolls them into view.
    void Select(uint64_t offset, uint64_t count);

    uint64_t Size() const { return Size_; }
    uint64_t Base() const { return Base_; }
    uint64_t SelectionStart() const { return SelStart_; }
    uint64_t SelectionCount() const { return SelCount_; }
    int FirstVisibleLine() const;
    // The text of line `line` as painted: "OFFSET  XX XX ...  latin-1".
    QString LineText(uint64_t line) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();
    uint64_t Lines() const { return (Size_ + 15) / 16; }

    uint64_t Size_ = 0;
    uint64_t Base_ = 0;
    std::function<uint8_t(uint64_t)> ByteAt_;
    uint64_t SelStart_ = 0;
    uint64_t SelCount_ = 0;
};

} // namespace tessaro
