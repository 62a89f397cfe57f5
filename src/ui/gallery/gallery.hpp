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
#include "ui/gallery/gallery_view.hpp"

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
