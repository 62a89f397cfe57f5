#pragma once
// Names that assistive technology reads for controls that show no caption of their own.
#include <QString>

class QLabel;

namespace tessaro {

// A label whose text changes (a status panel): read as "meaning: text", or the meaning alone while blank. The
// meaning is a text marked with QT_TRANSLATE_NOOP("tessaro", ...), read in the interface's language of the moment.
void NameChangingLabel(QLabel& label, const char* meaning);

} // namespace tessaro
