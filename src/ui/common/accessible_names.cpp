/*
 * Gives screen readers a name for labels whose text changes. NameChangingLabel tags a label with a
 * property holding an untranslated source text, and on its first call it installs a factory. The
 * factory answers only for QLabel objects carrying that property. The interface it makes builds
 * the name from the translated meaning and the label's current text each time it is asked.
 */
#include "ui/common/accessible_names.hpp"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

namespace tessaro {
namespace {

constexpr const char* MeaningProperty = "tessaroAccessibleMeaning";

class TNamedLabelAccessible final : public QAccessibleWidget {
public:
    explicit TNamedLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        // Read in the interface's language at the time it is asked for.
        const QString meaning =
            QCoreApplication::translate("tessaro", label->property(MeaningProperty).toByteArray().constData());
        const QString shown = label->text().trimmed();
        switch (t) {
        case QAccessible::Name:
            // Example: a meaning translated as "Size" with text " 12 " gives "Size: 12"; with
            // blank text, just "Size".
            return shown.isEmpty() ? meaning : meaning + QStringLiteral(": ") + shown;
        case QAccessible::Value:
            return shown;
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* NamedLabelFactory(const QString& className, QObject* object) {
    // Returning null leaves every other object to Qt's own accessibility interfaces.
    if (className != QLatin1String("QLabel") || !object || !object->property(MeaningProperty).isValid()) return nullptr;
    return new TNamedLabelAccessible(static_cast<QLabel*>(object));
}

} // namespace

void NameChangingLabel(QLabel& label, const char* meaning) {
    // A function-local static is initialised once, so the factory is installed once however many
    // labels are tagged.
    static const bool installed = [] {
        QAccessible::installFactory(NamedLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    label.setProperty(MeaningProperty, QByteArray(meaning));
}

} // namespace tessaro
