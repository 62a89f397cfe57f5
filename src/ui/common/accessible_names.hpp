#pragma once
// Names that assistive technology reads for controls that show no caption of their own.
#include <QString>

class QLabel;

namespace tessaro {

// A label whose text changes (a status panel): read as "meaning: text", or the meaning alone while blank.
void NameChangingLabel(QLabel& label, const QString& meaning);

} // namespace tessaro
