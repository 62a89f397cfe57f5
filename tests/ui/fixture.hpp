#pragma once
// A window with scripted dialogs in a folder of its own, and the sample flash files the tests open.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMap>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <memory>

#include "support/builder.hpp"
#include "support/pictures.hpp"
#include "ui/window/main_window.hpp"
#include "ui/common/prompts.hpp"
#include "ui/window/resource_model.hpp"
#include "ui/common/ui_text.hpp"
#include "ui/window/row_list_view.hpp"

namespace tessaro::test {

// An M3G file identifier and a few bytes after it.
inline TBytes M3gBytes() {
    return {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
}

// Rows of the sample: png 16x16, gif 24x24, jpg 32x32, m3g, other bytes (kind 0).
inline std::vector<TAnimEntry> SampleEntries() {
    return {
        {.Ident = 0x10, .Bytes = DataFile("demo_01_star_16x16.png"), .DataFlag = 0},
        {.Ident = 0x1F, .Bytes = DataFile("demo_02_checker_24x24.gif"), .DataFlag = 2},
        {.Ident = 0xABCDEF, .Bytes = DataFile("demo_03_sunset_32x32.jpg"), .DataFlag = 0xFFFFFFFF},
        {.Ident = 0x01000022, .Bytes = M3gBytes(), .DataFlag = 1},
        {.Ident = 0x0023, .Bytes = Text("just some bytes!"), .DataFlag = 0},
    };
}

// What the list's view shows: cell texts and colours as they were when the model last told the view about
// them (a reset, or a change of the cells). A command that changes the state without telling the view leaves
// the old text here, as it would on the screen.
class TViewMirror {
public:
    explicit TViewMirror(QAbstractItemView* view) : View_(view) {
        QAbstractItemModel* model = view->model();
        auto clear = [this] { Cache_.clear(); };
        Connections_ << QObject::connect(model, &QAbstractItemModel::modelReset, clear)
                     << QObject::connect(model, &QAbstractItemModel::layoutChanged, clear)
                     << QObject::connect(model, &QAbstractItemModel::rowsInserted, clear)
                     << QObject::connect(model, &QAbstractItemModel::rowsRemoved, clear);
        Connections_ << QObject::connect(
            model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
                for (auto it = Cache_.begin(); it != Cache_.end();) {
                    const int row = it.key().first, column = it.key().second;
                    if (row >= from.row() && row <= to.row() && column >= from.column() && column <= to.column())
                        it = Cache_.erase(it);
                    else
                        ++it;
                }
            });
    }
    ~TViewMirror() {
        for (const auto& connection : Connections_)
            QObject::disconnect(connection);
    }
    TViewMirror(const TViewMirror&) = delete;
    TViewMirror& operator=(const TViewMirror&) = delete;
    // Read through the view's own model, once per signal, as the view does.
    QVariant Data(int row, int column, int role) {
        const auto key = qMakePair(row, column);
        auto& cell = Cache_[key];
        if (!cell.contains(role)) cell[role] = View_->model()->index(row, column).data(role);
        return cell[role];
    }

private:
    QAbstractItemView* View_;
    QList<QMetaObject::Connection> Connections_;
    QMap<QPair<int, int>, QMap<int, QVariant>> Cache_;
};

class TWindowFixture {
public:
    explicit TWindowFixture(bool makeProgramDir = true) {
        ProgramDir = Dir.File("program");
        if (makeProgramDir) std::filesystem::create_directory(ProgramDir);
        Window = std::make_unique<TfrmMain>(Prompts, TWindowOptions{.ProgramDir = QString::fromStdString(ProgramDir),
                                                                    .UserDir = QString::fromStdString(Dir.File("user")),
                                                                    .Animate = false});
        Window->show();
        List = std::make_unique<TViewMirror>(Window->ListView);
    }

    // Waits until the command running on the worker, if any, has ended and the preview of the selected row is
    // decoded.
    void SettlePreview() const {
        Window->WaitForJobs();
        QTRY_VERIFY_WITH_TIMEOUT(!Window->PreviewPending(), 10000);
    }

    QStringList Panels() const {
        QStringList texts;
        for (int p = 0; p < 7; ++p)
            texts << Window->PanelText(p);
        return texts;
    }

    // Writes the sample flash file and opens it through the Open command.
    QString OpenSample(const TFlashShape& shape = {}, const std::vector<TAnimEntry>& entries = SampleEntries()) {
        const QString path = QString::fromStdString(Dir.Write("sample.ppm", SampleFlashFile(entries, shape)));
        Prompts.Answers << path;
        Window->OpenClick();
        Window->WaitForOpen();
        return path;
    }

    // A copy of a test picture in the test's own folder: a dialog answer never points into tests/data, so a
    // command that writes where it was told cannot damage the shared pictures.
    QString Picture(const std::string& name) const {
        return QString::fromStdString(Dir.Write(name, DataFile(name)));
    }

    QTreeWidgetItem* Node(const QString& text) const {
        const QList<QTreeWidgetItem*> found = Window->PPMTree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    // A real double click on a node of the tree, as the platform delivers it: a click, then the double click.
    void DoubleClick(QTreeWidgetItem* node) {
        QTreeWidget* tree = Window->PPMTree;
        tree->scrollToItem(node);
        const QPoint point = tree->visualItemRect(node).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
        SettlePreview();
    }

    // Opens the sample and its ANIM list the way a user does.
    void OpenAnimList() {
        OpenSample();
        Window->PPMTree->expandAll();
        DoubleClick(Node("ANIM"));
    }

    void SelectRow(int row) {
        Window->ListView->selectRow(row);
        SettlePreview();
    }
    // Cell texts and row colours as the list's view shows them.
    QString Cell(int row, int column) const { return List->Data(row, column, Qt::DisplayRole).toString(); }
    bool RowIsRed(int row) const { return List->Data(row, 0, Qt::ForegroundRole).value<QColor>() == QColor(255, 0, 0); }
    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : Prompts.Messages)
            texts << m.Text;
        return texts;
    }

    TTempDir Dir;
    std::string ProgramDir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
    std::unique_ptr<TViewMirror> List;
};

} // namespace tessaro::test
