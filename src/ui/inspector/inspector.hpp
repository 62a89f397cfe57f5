#pragma once
// The inspector: a window beside the main one with the bytes of the selected tree node or list row in hex,
// its header fields, export and import of that node, find, and the integrity report of the open file, each
// problem linked to its node.
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/format/nodes.hpp"
#include "core/edit/session.hpp"
#include "core/inspect/verify.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro {

class TfrmMain;
class TJobRunner;
class TPrompts;
class TSelection;
class THexView;

class TInspector final : public QWidget {
    Q_OBJECT
public:
    // sectionsFolder: where export proposes its file (the work folders are made after the windows).
    TInspector(TSession& session, TPrompts& prompts, TSelection& selection, TJobRunner& jobs,
               std::function<QString()> sectionsFolder, QWidget* parent);
    // Stops the report running, if any, rather than waiting for all of it.
    ~TInspector() override;

    QMenu* InspectMenu = nullptr;
    QAction* ShowInspector = nullptr; // Ctrl+I
    QAction* FindAction = nullptr;    // Ctrl+F
    QLabel* Fields = nullptr;
    THexView* Hex = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* ImportButton = nullptr;
    QComboBox* FindKind = nullptr; // 0 hex, 1 text
    QLineEdit* FindText = nullptr;
    QPushButton* FindNextButton = nullptr;
    QPushButton* FindPreviousButton = nullptr;
    QTreeWidget* Report = nullptr;

    // The node the hex view shows: a tree node, or none (a list row, the whole image).
    std::optional<TNodeAddress> Node() const { return Node_; }
    void ExportClick();
    // The import is made on the window's worker: its outcome shows once it is taken.
    void ImportClick();
    void FindClick(bool forward);
    // Verifies the open file as Save would write it and lists the problems. An image of BackgroundReportBytes or
    // more is verified on a worker thread: the report shows once it is done, and a report of a state that has
    // changed meanwhile is stopped and dropped for one of the state as it now is.
    void RefreshReport();
    uint64_t BackgroundReportBytes = 8ull << 20;
    // A chunk of SumInBackgroundBytes or more has its checksum summed on a worker thread: its fields show
    // "summing" until the sum is known. A sum is kept for the bytes it was made of, so a change that leaves a
    // chunk's bytes as they were does not sum them again.
    uint64_t SumInBackgroundBytes = 16ull << 20;
    // True while a chunk's sum is being made on the worker.
    bool SumPending() const { return SumRunning_; }
    // True while the report is being made on the worker.
    bool ReportPending() const { return ReportRunning_; }
    void ReportSelect();
    // Everything anew: the shown node's bytes and the report.
    void Refresh();
    // Shows the inspector in front of the other windows, restored when minimised.
    void ShowInFront();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowTreeNode();
    void ShowListRow();
    void ShowWholeImage();
    void ShowNode(const TNodeAddress& node);
    // The chunk's header fields, its checksum compared with `sum` when known.
    QString ChunkFieldsText(size_t chunk, std::optional<uint32_t> sum) const;
    // The sum of the chunk's bytes after its checksum word, when known; else started on the worker.
    std::optional<uint32_t> ChunkSum(const TSharedBytes& data);
    void KeepSum(const TBytesIdentity& bytes, uint32_t sum);
    void SumDone(const TBytesIdentity& bytes, uint32_t sum);
    void SessionChanged(const TStateChange& change);
    void ShowReport(TVerifyReport report);
    void ShowFailure(const std::exception& failure);
    // `report` is empty when the worker was stopped.
    void ReportDone(uint64_t generation, std::optional<TVerifyReport> report);

    TSession& Session_;
    TPrompts& Prompts_;
    TSelection& Selection_;
    TJobRunner& Jobs_;
    std::function<QString()> SectionsFolder_;
    std::optional<TNodeAddress> Node_;
    std::optional<int> Row_;
    TVerifyReport Last_;
    bool ReportRunning_ = false;
    bool ReportAgain_ = false; // the state changed while the worker ran: one more report when it ends
    std::shared_ptr<std::atomic<bool>> ReportStop_; // tells the running report to end early
    // The sums made last, with the bytes each was made of.
    std::vector<std::pair<TBytesIdentity, uint32_t>> Sums_;
    bool SumRunning_ = false;
    // Last, so that they are the first members torn down: their destructors wait for the work running.
    QThreadPool SumPool_;
    QThreadPool ReportPool_;
};

} // namespace tessaro
