// What the window looks like, offscreen: the Tahoma face that Debian's fonts-wine ships shows the status panels'
// texts and five-digit rows whole, and each surface speaks one language: the menu bar and tool bar Chinese as
// the window's own menus do, the gallery and the inspector English throughout.
#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

#include "fixture.hpp"
#include "ui/common/fonts.hpp"
#include "ui/window/satellites.hpp"
#include "ui/inspector/inspector.hpp"

namespace tessaro::test {

class TSurfaceTest : public QObject {
    Q_OBJECT
private slots:
    void PanelsAndRowsShowTheirTextsWholeInTahoma();
    void MenuBarAndToolBarSpeakChinese();
    void SatelliteWindowsSpeakEnglishThroughout();
};

namespace {

bool HasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// The width a label has for its text: inside its frame, less its margins and its indent (half an "x" when a
// framed label has none set).
int TextRoom(const QLabel& label) {
    int indent = label.indent();
    if (indent < 0) indent = label.frameWidth() > 0 ? label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return label.contentsRect().width() - 2 * label.margin() - indent;
}

// Every text a user reads in a window of widgets: titles, labels, buttons, boxes, headers, tips.
QStringList TextsOf(QWidget& window) {
    QStringList texts{window.windowTitle()};
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->window() != &window) continue;
        texts << w->toolTip();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->placeholderText();
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (int c = 0; c < tree->columnCount(); ++c) texts << tree->headerItem()->text(c);
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

void TSurfaceTest::PanelsAndRowsShowTheirTextsWholeInTahoma() {
    const QString face = QString::fromLatin1(WineTahomaPath);
    if (!QFileInfo::exists(face))
        QSKIP("no Tahoma face here: /usr/share/wine/fonts/tahoma.ttf comes with Debian's fonts-wine package");
    TWindowFixture f;
    f.OpenSample();
    QLabel* region = f.Window->StatusPanels[3];
    QCOMPARE(QFontInfo(region->font()).family(), QString("Tahoma"));
    QCOMPARE(region->width(), 55);
    // The texts the sample shows, and the region as a real image has it: four letters and a zero byte (the
    // sample's fifth byte is its TEXT chunk's first, a checksum byte).
    QVERIFY(region->text().startsWith("Reg: EURO"));
    std::vector<std::pair<QLabel*, QString>> shown{{region, QStringLiteral("Reg: EURO")}};
    for (QLabel* panel : f.Window->StatusPanels)
        if (panel != region) shown.emplace_back(panel, panel->text());
    for (const auto& [panel, text] : shown) {
        QVERIFY2(panel->fontMetrics().horizontalAdvance(text) <= TextRoom(*panel),
                 qPrintable(QString("\"%1\" needs %2 pixels, the panel has %3")
                                .arg(text)
                                .arg(panel->fontMetrics().horizontalAdvance(text))
                                .arg(TextRoom(*panel))));
    }

    // Row 65535 in the P column: the text needs its width plus the view's margin on either side.
    f.Window->PPMTree->expandAll();
    f.DoubleClick(f.Node("ANIM"));
    TRowListView* list = f.Window->ListView;
    QCOMPARE(QFontInfo(list->font()).family(), QString("Tahoma"));
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int needed = list->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 2 * margin;
    QVERIFY2(list->horizontalHeader()->sectionSize(0) >= needed,
             qPrintable(QString("the P column is %1 pixels, \"65535\" needs %2")
                            .arg(list->horizontalHeader()->sectionSize(0))
                            .arg(needed)));
}

void TSurfaceTest::MenuBarAndToolBarSpeakChinese() {
    TWindowFixture f;
    QStringList foreign;
    for (QAction* menu : f.Window->menuBar()->actions()) {
        if (!HasChinese(menu->text())) foreign << menu->text();
        if (!menu->menu()) continue;
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator() && !HasChinese(item->text())) foreign << item->text();
    }
    for (QAction* tool : f.Window->ToolBar->actions()) {
        if (!HasChinese(tool->text())) foreign << tool->text();
        if (!HasChinese(tool->toolTip())) foreign << tool->toolTip();
    }
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(" | ")));
}

void TSurfaceTest::SatelliteWindowsSpeakEnglishThroughout() {
    TWindowFixture f;
    f.OpenAnimList();
    auto* inspector = f.Window->findChild<TInspector*>();
    TGallery& gallery = GalleryOf(*f.Window);
    for (QWidget* window : {static_cast<QWidget*>(inspector), static_cast<QWidget*>(&gallery)}) {
        window->show();
        const QStringList texts = TextsOf(*window);
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts)
            QVERIFY2(!HasChinese(text), qPrintable(window->objectName() + ": " + text));
    }
}

} // namespace tessaro::test

QTEST_MAIN(tessaro::test::TSurfaceTest)
#include "surface_test.moc"
