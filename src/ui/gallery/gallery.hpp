#pragma once
// The gallery: a window of its own (non-modal, resizable) showing every resource of the list as a thumbnail,
// with filter, sort, the list's selection and right-click menu, previews on double click, pictures dropped on a
// thumbnail to replace that resource, and "Replace from folder…".
#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QWidget>

#include "core/edit/workbench.hpp"
#include "ui/gallery/gallery_filter.hpp"
#include "ui/gallery/gallery_model.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tessaro {

class TfrmMain;
class TJobRunner;
class TPrompts;
class TSelection;

// The grid of thumbnails: items of one size laid out left to right in rows that wrap at the view's width. It
// works out every item's place from its number and keeps nothing per item: a QListView keeps the place of each
// (tens of megabytes over millions of rows, laid out again at every new order). A file dropped on an item is
// handed to FileDropped.
class TGalleryView final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TGalleryView(QWidget* parent = nullptr);
    std::function<void(const QModelIndex& index, const QString& path)> FileDropped;

    // The cell of every item; the view lays out as many cells in a row as its width holds.
    QSize GridSize() const { return Cell_; }
    int Columns() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void reset() override;

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int Count() const;
    // The item at grid place (line, column), or -1.
    int ItemAt(int64_t line, int column) const;
    // The one local file a drag carries, or empty.
    static QString DraggedFile(const QMimeData* mime);

    QSize Cell_;
    QPersistentModelIndex Hover_;
};

class TGallery final : public QWidget {
    Q_OBJECT
public:
    // rowMenu: the menu of a row's commands (the list's), opened over a thumbnail. animFolder: where "Replace from
    // folder…" starts.
    TGallery(TSession& session, TPrompts& prompts, TSelection& selection, TJobRunner& jobs, QMenu* rowMenu,
             QString animFolder, QWidget* parent);
    ~TGallery() override;

    // ---- Controls, for the window's tests ----
    QComboBox* KindBox = nullptr;
    QLineEdit* FilterEdit = nullptr;
    QComboBox* SortBox = nullptr;
    QPushButton* ReplaceFromFolderButton = nullptr;
    QCheckBox* SkipUnknownBox = nullptr;
    QLabel* CountLabel = nullptr;
    TGalleryView* View = nullptr;
    QWidget* Preview = nullptr; // the preview window of the last double click, once there was one

    TGalleryModel& Model() { return *Model_; }
    TGalleryFilter& Filter() { return *Filter_; }
    // The resource row of a gallery item and back (invalid when filtered out).
    int RowOf(const QModelIndex& index) const;
    QModelIndex IndexOf(int row) const;

    // ---- Commands ----
    // Selects the row for every window (the list previews it) and in the gallery.
    void SelectRow(int row);
    void PreviewRow(int row);
    // Replaces resource `row` by the file, as the list's "replace" does with the file chosen.
    void DropFile(int row, const QString& path);
    // The replacements are made on the window's worker: the result shows once they are taken.
    void ReplaceFromFolderClick();

private:
    void ApplyFolder(TFolderPlan plan);
    void ShowFolderResult(const TFolderApplyResult& applied, const QStringList& lines,
                          const std::vector<std::string>& notAddable);
    void FollowListSelection();
    void UpdateCount();
    void ContextMenu(const QPoint& point);

    TSession& Session_;
    TPrompts& Prompts_;
    TSelection& Selection_;
    TJobRunner& Jobs_;
    QMenu* RowMenu_;
    QString AnimFolder_;
    TGalleryModel* Model_ = nullptr;
    TGalleryFilter* Filter_ = nullptr;
    bool Syncing_ = false;
};

} // namespace tessaro
