#pragma once
// What the user has selected, shared by the main window and its satellite windows: the list's row and the tree's
// node. Each window sets it from its own widgets and follows it in them; none touches another's widgets.
#include <QObject>

#include "core/format/nodes.hpp"

namespace tessaro {

// A node of the section tree, the tree's root (the whole image), or nothing.
struct TTreeSelection {
    enum class TKind { None, Image, Node };
    TKind Kind = TKind::None;
    TNodeAddress Node;
    bool operator==(const TTreeSelection&) const = default;
    static TTreeSelection Of(const TNodeAddress& node) { return {TKind::Node, node}; }
};

class TSelection final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int Row() const { return Row_; } // -1: none
    const TTreeSelection& Node() const { return Node_; }
    void SetRow(int row) {
        if (row == Row_) return;
        Row_ = row;
        emit RowChanged(row);
    }
    void SetNode(const TTreeSelection& node) {
        if (node == Node_) return;
        Node_ = node;
        emit NodeChanged();
    }

signals:
    void RowChanged(int row);
    void NodeChanged();

private:
    int Row_ = -1;
    TTreeSelection Node_;
};

} // namespace tessaro
