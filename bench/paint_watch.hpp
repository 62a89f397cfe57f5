#pragma once
// Tells a benchmark of the window when a widget it watches has painted: a step is over only once the user saw it.
#include <QEvent>
#include <QObject>

namespace tessaro {

class TPaintWatch final : public QObject {
public:
    bool Painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) Painted = true;
        return false;
    }
};

} // namespace tessaro
