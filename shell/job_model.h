// The Qt item model over the job list: the list view reads the rows straight from the one
// JobList store and follows its changes; it keeps no copy of the rows.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "joblist/job_list.h"

namespace sorvalen {

class JobModel : public QAbstractTableModel, public JobListObserver {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 6;
    static constexpr int kDoneMarkColumn = 4;
    // Why the last run skipped the row ("" for none); the failed call is its tooltip.
    static constexpr int kReasonColumn = 5;

    // Attaches itself as the list's observer; the captions start Swedish, the operations are
    // shown in Swedish (swedish) or English.
    JobModel(JobList& list, bool swedish, QObject* parent = nullptr);
    // Detaches from the list.
    ~JobModel() override;

    // What a run has made of a row, as text under kStateRole: "current" (being carried out),
    // "done" (until the run's end removes it), "skipped", or "" (not reached).
    static constexpr int kStateRole = Qt::UserRole + 1;

    // Replaces the captions of the first four columns (the fifth stays "X"), and the sixth's
    // when given.
    void SetColumnCaptions(const QStringList& captions);
    // The design width of a column in pixels (240, 120, 120, 120, 0, 60).
    static int ColumnWidth(int column);
    // The reason the last run skipped row, and the failed call behind it ("" when none).
    void SetSkipNote(std::size_t row, const QString& reason, const QString& cause);
    // Forgets every row's skip reason (a new run starts).
    void ClearSkipNotes();
    // The row the run is carrying out now; nothing when none.
    void SetCurrentRow(std::optional<std::size_t> row);
    std::optional<std::size_t> CurrentRow() const { return current_; }

    // Dragging rows within the list: the dragged rows go before row `before` (the row count for
    // the end) through mover, which says whether it moved them; without one nothing is dropped.
    // Only this model's own drags are taken, never another list's.
    using RowMover = std::function<bool(std::vector<std::size_t> rows, std::size_t before)>;
    void SetRowMover(RowMover mover) { mover_ = std::move(mover); }
    static const QString& RowsMimeType();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    void RowsAboutToBeAppended(std::size_t first, std::size_t last) override;
    void RowsAppended() override;
    void RowsAboutToBeRemoved(std::size_t first, std::size_t last) override;
    void RowsRemoved() override;
    void AboutToReset() override;
    void ResetDone() override;
    void RowChanged(std::size_t row) override;
    void RowsAboutToBeReordered() override;
    void RowsReordered(const std::vector<std::size_t>& from) override;

  private:
    // The rows a drag of this model carries; nothing for another's or a foreign drag.
    std::optional<std::vector<std::size_t>> DraggedRows(const QMimeData* data) const;

    // The row's state for kStateRole.
    QString StateOf(std::size_t row) const;
    // The pictures and fonts that show the state.
    QVariant StateDecoration(std::size_t row) const;
    QVariant ToolTipOf(const QModelIndex& index) const;

    JobList& list_;
    std::optional<std::size_t> current_;
    bool swedish_;
    QStringList captions_;
    // The skip reason and cause of each row, by row; shorter than the list where none follow.
    std::vector<std::pair<QString, QString>> notes_;
    // Across a reset: the notes of the rows that are not done, and how many such rows there are.
    std::vector<std::pair<QString, QString>> keptNotes_;
    std::size_t keptRows_ = 0;
    RowMover mover_;
};

}  // namespace sorvalen
