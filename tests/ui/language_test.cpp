// The interface's two faces: the window's own texts by default, English when chosen (in the menu, at once, or for
// a start with --language), and every caption, header and message a test can reach in the face chosen.
#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QToolBar>

#include "core/edit/document.hpp"
#include "core/io/errors.hpp"
#include "fixture.hpp"
#include "ui/common/about_box.hpp"
#include "ui/common/outcomes.hpp"
#include "ui/common/translations.hpp"
#include "ui/window/satellites.hpp"
#include "ui/window/start_arguments.hpp"

using namespace tessaro;
using namespace tessaro::test;

// Registers TLanguage with Qt's meta-type system, so QTest::addColumn<TLanguage> and QFETCH can
// carry it through the data rows of MessagesFollowTheFace.
Q_DECLARE_METATYPE(TLanguage)

namespace {

// Chinese, Japanese and Korean letters and punctuation, and Cyrillic.
const QRegularExpression Foreign(QStringLiteral("[\\x{0400}-\\x{04FF}\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}"
                                                "\\x{FF00}-\\x{FFEF}]"));

// Every text a user can see or hear of a window and its descendants, by where it stands: titles, captions, tool
// tips, names and descriptions given to assistive technology, items of combo boxes, column headers, menus and
// their items.
QMap<QString, QString> Texts(QWidget* root) {
    // Keys are the widget's path plus a role, so two walks of equally built windows give the same
    // keys and can be compared entry by entry.
    QMap<QString, QString> texts;
    // A std::function, not a plain auto lambda, because the walk calls itself for each child
    // widget.
    std::function<void(QWidget*, const QString&)> walk = [&](QWidget* widget, const QString& path) {
        auto put = [&](const QString& role, const QString& text) {
            // Empty texts are not stored. A text shown in one face but empty in the other
            // therefore appears as a key on one side only, and Differences reports it against an
            // empty value.
            if (!text.isEmpty()) texts[path + "." + role] = text;
        };
        // Only a top-level window's title is taken, since a child's window title is not seen.
        if (widget->isWindow()) put("title", widget->windowTitle());
        put("tip", widget->toolTip());
        put("accessible", widget->accessibleName());
        // A widget may have no accessible interface. What assistive technology reads is kept under
        // roles of its own, even where it repeats a caption.
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
            put("a11y.name", accessible->text(QAccessible::Name));
            put("a11y.description", accessible->text(QAccessible::Description));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) put("text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) put("text", button->text());
        if (auto* box = qobject_cast<QGroupBox*>(widget)) put("title", box->title());
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) put("placeholder", edit->placeholderText());
        if (auto* menu = qobject_cast<QMenu*>(widget)) put("menu", menu->title());
        if (auto* bar = qobject_cast<QToolBar*>(widget)) put("caption", bar->windowTitle());
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) put(QStringLiteral("item%1").arg(i), combo->itemText(i));
        // The condition runs only for views that have a model; each horizontal header caption
        // becomes "column0", "column1" and so on.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model())
            for (int c = 0; c < view->model()->columnCount(); ++c)
                put(QStringLiteral("column%1").arg(c), view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        const QList<QAction*> actions = widget->actions();
        for (int i = 0; i < actions.size(); ++i) {
            // The index keeps keys apart for actions with no object name. An action named Save at
            // index 3 gives "action3Save.text" and "action3Save.tip".
            const QString name = QStringLiteral("action%1%2").arg(i).arg(actions[i]->objectName());
            put(name + ".text", actions[i]->text());
            put(name + ".tip", actions[i]->toolTip());
        }
        // Counts widget children only, not other QObjects. An unnamed fifth widget child that is a
        // QLabel is keyed "QLabel4", so keys match across walks only while children are made in
        // the same order.
        int index = 0;
        for (QObject* child : widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            if (!childWidget) continue;
            const QString name = childWidget->objectName().isEmpty()
                                     ? QString::fromLatin1(childWidget->metaObject()->className()) + QString::number(index)
                                     : childWidget->objectName();
            walk(childWidget, path + "/" + name);
            ++index;
        }
    };
    // Every path begins with the root's object name, and each level below it adds "/name".
    walk(root, root->objectName());
    return texts;
}

// The window with both satellites made, and its texts.
QMap<QString, QString> WindowTexts(TWindowFixture& f) {
    // Called for its effect alone: it makes the gallery exist, so the walk below reaches its texts
    // too.
    GalleryOf(*f.Window);
    return Texts(f.Window.get());
}

// Lists each walked text that holds a letter of the Foreign ranges, as "key = text", so a failing
// comparison names where each one stands.
QStringList ForeignTexts(const QMap<QString, QString>& texts) {
    QStringList found;
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (it.value().contains(Foreign)) found << it.key() + " = " + it.value();
    return found;
}

// For shown messages, checks the title, the text and every button caption.
QStringList ForeignTexts(const QVector<TScriptedPrompts::TMessage>& messages) {
    QStringList found;
    for (const auto& m : messages)
        for (const QString& text : QStringList{m.Title, m.Text} + m.Buttons)
            if (text.contains(Foreign)) found << text;
    return found;
}

// Where two walks differ: "where: first | second".
QStringList Differences(const QMap<QString, QString>& first, const QMap<QString, QString>& second) {
    QStringList found;
    // The union of both key sets, so a text only one walk has is reported too, as in "x.tip:  |
    // Open".
    QStringList keys = first.keys() + second.keys();
    keys.removeDuplicates();
    for (const QString& key : keys)
        if (first.value(key) != second.value(key)) found << key + ": " + first.value(key) + " | " + second.value(key);
    return found;
}

// Finds the language item by object name inside the Tools menu's Language submenu.
QAction* LanguageItem(TfrmMain& window, const char* name) {
    return window.findChild<QMenu*>("ToolsMenu")->findChild<QMenu*>("LanguageMenu")->findChild<QAction*>(name);
}

} // namespace

class TLanguageTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, so every test starts in the default face
    // whatever the last one chose.
    void cleanup() { QVERIFY(SetLanguage(TLanguage::Chinese)); }

    void DefaultFaceIsTheWindowsOwnAndComesBackWhole() {
        // Precondition of the whole test: nothing before it left another face chosen.
        QCOMPARE(CurrentLanguage(), TLanguage::Chinese);
        TWindowFixture f;
        const QMap<QString, QString> own = WindowTexts(f);
        // The captions as the window has always had them.
        const QStringList captions{f.Window->N1->title(),
                                   f.Window->N2->text(),
                                   f.Window->SavePPM1->text(),
                                   f.Window->N5->text(),
                                   f.Window->N11->title(),
                                   f.Window->N12->text(),
                                   f.Window->ReplaceResource->text(),
                                   f.Window->SaveCurrentResourse->text(),
                                   f.Window->SaveAllResource->text(),
                                   f.Window->ChangeData->text(),
                                   f.Window->ImportfromBinary->text(),
                                   f.Window->ExporttoBinary->text(),
                                   f.Window->Delete1->text(),
                                   f.Window->Open->toolTip(),
                                   f.Window->Save->toolTip(),
                                   f.Window->ToolBar->windowTitle()};
        QCOMPARE(captions, (QStringList{"文件", "打开 PPM", "保存 PPM", "退出", "帮助", "关于", "替换资源", "保存资源",
                                        "保存全部资源", "变化数据", "二进制输入", "二进制输出", "删除", "打开", "保存",
                                        "工具栏"}));
        QStringList columns;
        // All ten header captions. Single-letter and abbreviated ones stay the same, and only
        // some, such as column 6, are words of the face.
        for (int c = 0; c < 10; ++c) columns << f.Window->ResourceModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(columns, (QStringList{"P", "N/P", "Ext", "X", "Y", "B", "补偿", "大小", "PIT", "数据"}));
        QCOMPARE(TAboutBox(f.Window.get()).windowTitle(), QString("关于 Tessaro"));

        // To English and back: every text of every window is again exactly what it was.
        QVERIFY(SetLanguage(TLanguage::English));
        const QMap<QString, QString> english = WindowTexts(f);
        // The switch has to change at least one text, or the comparison after switching back would
        // prove nothing.
        QVERIFY(english != own);
        QVERIFY(SetLanguage(TLanguage::Chinese));
        // Joined into one string, so a failure prints every differing key at once rather than only
        // the first.
        QCOMPARE(Differences(WindowTexts(f), own).join("\n"), QString());
    }

    void EnglishFaceAtOnceEqualsOneBuiltInEnglish() {
        // This window and its gallery are built before the change, so switching must retranslate
        // windows that already exist.
        TWindowFixture switched;
        WindowTexts(switched); // the gallery made before the change
        QVERIFY(SetLanguage(TLanguage::English));
        const QMap<QString, QString> atOnce = WindowTexts(switched);
        // Built after the change, so it is the English built in from the start that the switched
        // window is measured against.
        TWindowFixture built;
        const QMap<QString, QString> fresh = WindowTexts(built);
        QCOMPARE(Differences(atOnce, fresh).join("\n"), QString());
        QCOMPARE(ForeignTexts(fresh), QStringList());
        TAboutBox about(built.Window.get());
        QCOMPARE(about.windowTitle(), QString("About Tessaro"));
        QCOMPARE(ForeignTexts(Texts(&about)), QStringList());
        QCOMPARE(built.Window->N1->title(), QString("File"));
        QCOMPARE(built.Window->ChangeData->text(), QString("Change data"));
        QCOMPARE(built.Window->ResourceModel().headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Offset"));
        // The list, once built, has the same captions in both faces.
        built.OpenAnimList();
        // Building the list must not bring back the default captions of the header.
        QCOMPARE(built.Window->ResourceModel().headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Offset"));
        QCOMPARE(ForeignTexts(WindowTexts(built)), QStringList());
    }

    // The same user tour in both faces: the messages are the window's own by default, and English when chosen.
    void MessagesFollowTheFace_data() {
        QTest::addColumn<TLanguage>("language");
        QTest::addColumn<QStringList>("expected");
        // The expected lists follow the order in which the tour below raises its messages. The
        // default row keeps the window's own mixed texts exactly as they are.
        QTest::newRow("default") << TLanguage::Chinese
                                 << QStringList{"Sections ANIM not found",
                                                "Unknow Flash-header!",
                                                "Не найдена подсекция COMM в секции ANIM!",
                                                "Sections ANIM not selected",
                                                "Не выбрана секция в дереве",
                                                "Tree is not selected",
                                                "Sections ANIM not selected",
                                                "Bad file",
                                                "Save changes?",
                                                "Stream read error."};
        QTest::newRow("English") << TLanguage::English
                                 << QStringList{"Section ANIM not found",
                                                "Unknown flash header!",
                                                "Sub-section COMM not found in section ANIM!",
                                                "Section ANIM not selected",
                                                "No section selected in the tree",
                                                "Nothing selected in the tree",
                                                "Section ANIM not selected",
                                                "Bad file",
                                                "Save changes?",
                                                "Stream read error."};
    }
    void MessagesFollowTheFace() {
        QFETCH(TLanguage, language);
        QFETCH(QStringList, expected);
        QVERIFY(SetLanguage(language));
        TWindowFixture f;
        // The first message of the tour comes from asking for the picture with nothing open.
        f.Window->PictClick(); // nothing open
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("plain.txt", Text("not a flash file at all")));
        f.Window->OpenClick();
        f.Window->WaitForOpen();
        {
            TImageShape shape;
            shape.Chunks = {Chunk({.Name = "TEXT", .Body = {SubSection("LANG", Text("x"))}}),
                            Chunk({.Name = "ANIM", .Body = {SubSection("comm", TBytes(16, 0))}})};
            // The ANIM section holds a sub-section named "comm" in lower case, and the tour
            // expects the COMM-not-found message for it.
            f.Prompts.Answers << QString::fromStdString(f.Dir.Write("nocomm.ppm", FlashFile(Image(shape))));
            f.Window->OpenClick();
            f.Window->WaitForOpen();
            f.Window->PPMTree->expandAll();
            f.DoubleClick(f.Node("ANIM"));
        }
        f.OpenAnimList();
        f.SelectRow(0);
        // With TEXT current rather than ANIM, each of the next four commands is refused with its
        // own message.
        f.Window->PPMTree->setCurrentItem(f.Node("TEXT"));
        f.Window->SaveCurrentResourseClick();
        f.Window->SaveAllResourceClick();
        f.Window->ChangeDataClick();
        f.Window->ReplaceResourceClick();
        f.Window->PPMTree->setCurrentItem(f.Node("ANIM"));
        f.SelectRow(2);
        // A file that holds only "GIF89a" under the extension "gif2"; the tour expects "Bad file"
        // for it.
        f.Prompts.Answers << QString::fromStdString(f.Dir.Write("picture.gif2", Text("GIF89a")));
        f.Window->ReplaceResourceClick();
        f.SettlePreview();
        // A jpg without the JFIF marker: the question, whose buttons speak the face too; kept as it is.
        f.Prompts.Answers << f.Picture("jpeg_exif_64x48.jpg");
        // The second button, "keep as it is", answers the JFIF question.
        f.Prompts.ChoiceAnswers << TChoice::Second;
        f.Window->ReplaceResourceClick();
        f.SettlePreview();
        // Edits are pending at this point, so this raises "Save changes?".
        f.Window->ConfirmDiscard();
        // A stream read error thrown inside the guard gives the last expected message, "Stream
        // read error.".
        RunGuarded(f.Prompts, [] { throw TStreamReadError(); });

        QStringList texts = f.MessageTexts();
        // The question about the JFIF header and the warning after it: English in both faces.
        QStringList jfif;
        for (const auto& m : f.Prompts.Messages)
            if (!m.Buttons.isEmpty()) jfif = m.Buttons;
        QCOMPARE(jfif, (QStringList{"add the JFIF header", "keep as it is"}));
        // Both JFIF messages, the question and the warning after it, are dropped. They are English
        // in both faces and are not in the expected lists.
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const QString& t) { return t.contains(QLatin1String("JFIF")); }),
                    texts.end());
        QCOMPARE(texts.join(" | "), expected.join(" | "));
        // Only the English face is checked for foreign letters; the default face holds Cyrillic on
        // purpose.
        if (language == TLanguage::English) QCOMPARE(ForeignTexts(f.Prompts.Messages), QStringList());
    }

    // Every refusal's message: exactly the core's text by default; English, with its number, when chosen.
    void EveryRefusalHasItsMessageInBothFaces() {
        // Walks every outcome value from UnknownFlashHeader to RowOutOfRange by its integer. This
        // relies on those refusals being numbered in one unbroken run.
        for (int i = static_cast<int>(TOutcome::UnknownFlashHeader); i <= static_cast<int>(TOutcome::RowOutOfRange);
             ++i) {
            const auto outcome = static_cast<TOutcome>(i);
            QVERIFY(SetLanguage(TLanguage::Chinese));
            // In the default face the message is exactly the core's UTF-8 text, with 7 passed as
            // the number.
            QCOMPARE(OutcomeMessage(outcome, 7), QString::fromUtf8(OutcomeText(outcome, 7)));
            QVERIFY(SetLanguage(TLanguage::English));
            const QString english = OutcomeMessage(outcome, 7);
            QVERIFY2(!english.isEmpty() && !english.contains(Foreign), qPrintable(english));
            // SomethingWrong carries the number, so its English message has to end with the 7
            // passed in.
            if (outcome == TOutcome::SomethingWrong) QVERIFY2(english.endsWith("7"), qPrintable(english));
        }
        QCOMPARE(OutcomeMessage(TOutcome::CommNotFound), QString("Sub-section COMM not found in section ANIM!"));
        // A core text the translation does not list (it names a file) is shown as it is.
        QCOMPARE(CoreText("Cannot open file \"x\": no such file"), QString("Cannot open file \"x\": no such file"));
    }

    void LanguageItemSwitchesAtOnceAndIsKept() {
        TWindowFixture f;
        // Settings live in the fixture's folder, so the test never touches the user's real
        // settings.
        const QString settings = QString::fromStdString(f.Dir.File("window.ini"));
        // The fixture keeps no settings: a window of its own that does.
        TfrmMain window(f.Prompts, TWindowOptions{.ProgramDir = QString::fromStdString(f.ProgramDir),
                                                  .UserDir = QString::fromStdString(f.Dir.File("user")),
                                                  .Animate = false,
                                                  .SettingsFile = settings});
        QAction* english = LanguageItem(window, "LanguageEnglish");
        QAction* chinese = LanguageItem(window, "LanguageChinese");
        QVERIFY(chinese->isChecked() && !english->isChecked());
        // Before any choice is made, the stored language reads as the default.
        QCOMPARE(StoredLanguage(settings), TLanguage::Chinese);

        english->trigger();
        QCOMPARE(CurrentLanguage(), TLanguage::English);
        QVERIFY(english->isChecked() && !chinese->isChecked());
        QCOMPARE(window.N1->title(), QString("File"));
        // The fixture's window switches too: the face is chosen once for every open window, not
        // per window.
        QCOMPARE(f.Window->N1->title(), QString("File"));
        QCOMPARE(window.findChild<QMenu*>("ToolsMenu")->title(), QString("Tools"));
        QCOMPARE(english->text(), QString("English"));
        // The language items themselves are translated: "Chinese" in English, "中文" in the default
        // face.
        QCOMPARE(chinese->text(), QString("Chinese"));
        QCOMPARE(StoredLanguage(settings), TLanguage::English);
        // The choice is stored in INI form under Interface/Language, with the value "en".
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value("Interface/Language").toString(), QString("en"));

        chinese->trigger();
        QCOMPARE(window.N1->title(), QString("文件"));
        QCOMPARE(LanguageItem(window, "LanguageChinese")->text(), QString("中文"));
        QCOMPARE(StoredLanguage(settings), TLanguage::Chinese);
        // What the file holds when it names no known language: the default.
        QSettings(settings, QSettings::IniFormat).setValue("Interface/Language", "fr");
        QCOMPARE(StoredLanguage(settings), TLanguage::Chinese);
    }

    void StartArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        // The integer value of TLanguage: rows give 0 for zh and 1 for en.
        QTest::addColumn<int>("language"); // -1: none
        QTest::addColumn<QString>("file");
        QTest::newRow("nothing") << QStringList{} << true << -1 << "";
        QTest::newRow("a file") << QStringList{"a.ppm"} << true << -1 << "a.ppm";
        QTest::newRow("en") << QStringList{"--language", "en"} << true << 1 << "";
        QTest::newRow("zh then file") << QStringList{"--language", "zh", "a.ppm"} << true << 0 << "a.ppm";
        QTest::newRow("file then =en") << QStringList{"a.ppm", "--language=en"} << true << 1 << "a.ppm";
        // "--" ends the options, so a name beginning with a dash is taken as the file.
        QTest::newRow("dash-named file") << QStringList{"--", "-a.ppm"} << true << -1 << "-a.ppm";
        QTest::newRow("unknown language") << QStringList{"--language", "fr"} << false << -1 << "";
        // Language values are case-sensitive, so "EN" is refused.
        QTest::newRow("upper case") << QStringList{"--language=EN"} << false << -1 << "";
        QTest::newRow("missing value") << QStringList{"--language"} << false << -1 << "";
        QTest::newRow("empty value") << QStringList{"--language="} << false << -1 << "";
        // The option name must match whole; "--languages" is an unknown option, not "--language".
        QTest::newRow("run-on option") << QStringList{"--languages=en"} << false << -1 << "";
        QTest::newRow("unknown option") << QStringList{"--help"} << false << -1 << "";
        // At most one file may be named.
        QTest::newRow("two files") << QStringList{"a.ppm", "b.ppm"} << false << -1 << "";
    }
    void StartArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(int, language);
        QFETCH(QString, file);
        const TStartArguments parsed = ParseStartArguments(arguments);
        QCOMPARE(parsed.Valid, valid);
        // A refused parse has only its Valid flag checked; its other fields are not compared.
        if (!valid) return;
        QCOMPARE(parsed.Language.has_value(), language >= 0);
        if (language >= 0) QCOMPARE(static_cast<int>(*parsed.Language), language);
        QCOMPARE(parsed.File, file);
    }
};

// Makes the application the widgets need and runs each private slot in order, with the data slots
// supplying rows.
QTEST_MAIN(TLanguageTest)
#include "language_test.moc"
