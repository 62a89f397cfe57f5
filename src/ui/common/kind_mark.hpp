#pragma once
// The amber mark of a resource whose bytes are not what its kind says, shared by the list and the gallery.
#include <QColor>
#include <QVariant>

#include "core/format/resource_table.hpp"

namespace tessaro {

// A row whose bytes are not what its kind says (a jpg replacement without the JFIF marker) gets a pale amber
// background in the list and the gallery: it leaves the texts and the red of changed rows as they are, and
// stands out when scrolling through thousands of rows. Read from the row's first bytes only when it is drawn.
inline const QColor KindMismatchBackground{255, 228, 150};
// The mark of row `row` for the role, if any: KindMismatchBackground, or the tool tip saying what is wrong as
// verify says it. An invalid QVariant for rows that are as their kind says, and for other roles.
QVariant KindMismatchMark(const TResourceTable& table, size_t row, int role);

} // namespace tessaro
