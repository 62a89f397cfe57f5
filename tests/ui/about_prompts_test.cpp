// The about box, and the conversion of the commands' filter texts for Qt's file dialog.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <cstdlib>

#include "ui/common/about_box.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"

using namespace tessaro;

// Receives the addresses that QDesktopServices would hand to the system.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every url handed over, in order, so a test can count how many opens a click caused.
    QList<QUrl> Opened;
public slots:
    // This is declared as a slot because setUrlHandler invokes the receiver's method by its name,
    // "Open".
    void Open(const QUrl& url) { Opened << url; }
};

class TAboutPromptsTest : public QObject {
    Q_OBJECT
private slots:
    void AboutBoxTexts() {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QString("关于 Tessaro"));
        // The box has a fixed size. A layout change that resizes it fails here.
        QCOMPARE(box.size(), QSize(301, 173));
        QCOMPARE(box.ProductName->text(), QString("Tessaro"));
        QCOMPARE(box.Version->text(), QString("3.0 ") + AboutEdition);
        // The version is centred where its label was laid out (195 + 38 / 2), clear of the title and inside the
        // column of the dividers, well away from the panel's edge.
        const QRect version = box.Version->geometry();
        // 214 is 195 + 38 / 2. One pixel either way is allowed for rounding, and on failure the
        // centre found is printed.
        QVERIFY2(std::abs(version.center().x() - 214) <= 1, qPrintable(QString::number(version.center().x())));
        QVERIFY(version.left() > box.ProductName->geometry().right());
        QVERIFY(version.right() <= box.Bevel1->geometry().right());
        QVERIFY(box.Panel1->width() - version.right() >= 20);
        QCOMPARE(box.ProductName->font().pixelSize(), 24);
        QVERIFY(box.ProductName->font().bold());
        QCOMPARE(box.LblLink->text(), QString(AboutForum));
        QCOMPARE(box.LblLink->toolTip(), QString("right-click to copy to clipboard"));
        QVERIFY(!box.ProgramIcon->pixmap().isNull());
        // The box offers neither a minimise nor a maximise button.
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void LinkOpensOnLeftClickAndCopiesOnRightClick() {
        TUrlCatcher catcher;
        // Routing https to the catcher keeps a click from starting a real browser. The handler is
        // removed at the end of the test.
        QDesktopServices::setUrlHandler("https", &catcher, "Open");
        TAboutBox box;
        box.show();
        // A known clipboard text goes in first, so a left click that also copied would show up.
        QApplication::clipboard()->setText("before");

        QTest::mouseClick(box.LblLink, Qt::LeftButton);
        QCOMPARE(catcher.Opened, QList<QUrl>{QUrl(AboutForum)});
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));

        QTest::mouseClick(box.LblLink, Qt::RightButton);
        // A right click copies the link's text without its last character and opens nothing more.
        QCOMPARE(QApplication::clipboard()->text(), QString(AboutForum).chopped(1));
        QCOMPARE(catcher.Opened.size(), 1);

        QApplication::clipboard()->setText("before");
        // The middle button neither copies nor opens.
        QTest::mouseClick(box.LblLink, Qt::MiddleButton);
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        QCOMPARE(catcher.Opened.size(), 1);
        QDesktopServices::unsetUrlHandler("https");
    }

    // Each row gives a filter text, the display names it must yield, and each entry's patterns.
    // The bin and replace rows expect the words "All files" among the first entry's patterns and
    // "(*.*)" as the second entry's display name.
    void FiltersKeepTheirDisplayNames_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QStringList>>("patterns");
        QTest::newRow("ppm") << QString(PpmFilter) << QStringList{"Post Programmable Memory (*.ppm)", "All files (*.*)"}
                             << QList<QStringList>{{"*.ppm*"}, {"*.*"}};
        QTest::newRow("bin") << QString(BinFilter) << QStringList{"Bin files (*.bin)", "(*.*)"}
                             << QList<QStringList>{{"*.bin", "All files"}, {"*.*"}};
        QTest::newRow("replace") << QString(ReplaceFilter)
                                 << QStringList{"Graph files (*.gif;*.jpg;*.png;*.m3g;*.nif)", "(*.*)"}
                                 << QList<QStringList>{{"*.gif", "*.jpg", "*.png", "*.m3g", "*.nif", "All files"},
                                                       {"*.*"}};
    }

    void FiltersKeepTheirDisplayNames() {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        QFETCH(QList<QStringList>, patterns);
        // ParseFilter yields one TQtFilter per entry. NameFilter() gives the string that the
        // dialog's setNameFilters takes.
        const QVector<TQtFilter> entries = ParseFilter(filter);
        QCOMPARE(entries.size(), names.size());
        QStringList nameFilters;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].DisplayName, names[i]);
            QCOMPARE(entries[i].Patterns, patterns[i]);
            nameFilters << entries[i].NameFilter();
        }
        // What Qt's own dialog lists: the display names as written.
        QFileDialog dialog;
        // This is Qt's widget dialog, not the platform's, so its combo box can be reached.
        // HideNameFilterDetails is set, yet the names shown must still equal the display names as
        // written.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(nameFilters);
        // "fileTypeCombo" is the object name of the filter combo box in Qt's widget file dialog.
        auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(combo);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, names);
    }
};

// QTEST_MAIN makes the QApplication that the clipboard and the dialogs need, then runs every
// private slot.
QTEST_MAIN(TAboutPromptsTest)
#include "about_prompts_test.moc"
