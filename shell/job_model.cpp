/*
 * Presents a JobList to Qt's views as a table and turns the list's change notices into model
 * signals. The rows themselves stay in list_; the model adds the current row and, in notes_, a
 * reason and a cause per row. Both are keyed by row number, so notices that move or remove rows
 * have to update them too. Structural notices come in pairs around the change, and each pair must
 * be completed before the next begins. Drops are checked here, then handed to mover_.
 */
#include "shell/job_model.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QMimeData>
#include <QPalette>
#include <QStyle>
#include <algorithm>

#include "shell/qt_bridge.h"
#include "toolkit/language.h"

namespace sorvalen {

// The model registers itself as the list's observer and keeps a reference to it, so the list must
// outlive the model.
JobModel::JobModel(JobList& list, bool swedish, QObject* parent)
    : QAbstractTableModel(parent), list_(list), swedish_(swedish) {
    captions_ = {QStringLiteral("Filnamn"), QStringLiteral("Källmapp"),
                 QStringLiteral("Målmapp"), QStringLiteral("Kopiera / Flytta"),
                 QStringLiteral("X"),       QStringLiteral("Anledning")};
    list_.SetObserver(this);
}

JobModel::~JobModel() {
    // Without this the list would go on notifying a destroyed object.
    list_.SetObserver(nullptr);
}

void JobModel::SetColumnCaptions(const QStringList& captions) {
    // Captions before the done mark are replaced as far as the given list reaches, then the
    // reason's; the mark column keeps its own. A short list leaves the remaining captions as they
    // were.
    for (int i = 0; i < kDoneMarkColumn && i < captions.size(); ++i) captions_[i] = captions[i];
    if (captions.size() > kReasonColumn) captions_[kReasonColumn] = captions[kReasonColumn];
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int JobModel::ColumnWidth(int column) {
    static constexpr int kWidths[kColumnCount] = {240, 120, 120, 120, 0, 60};
    return column >= 0 && column < kColumnCount ? kWidths[column] : 0;
}

int JobModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent must answer 0.
    return parent.isValid() ? 0 : static_cast<int>(list_.Count());
}

int JobModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// The order decides when several states apply: a current row that is also done reports "current",
// and a done row with a reason reports "done". A note with an empty reason does not count as
// skipped.
QString JobModel::StateOf(std::size_t row) const {
    if (current_ == row) return QStringLiteral("current");
    if (list_.Row(row).done) return QStringLiteral("done");
    if (row < notes_.size() && !notes_[row].first.isEmpty()) return QStringLiteral("skipped");
    return QString();
}

QVariant JobModel::StateDecoration(std::size_t row) const {
    const QString state = StateOf(row);
    QStyle::StandardPixmap picture;
    if (state == QLatin1String("current")) {
        picture = QStyle::SP_MediaPlay;
    } else if (state == QLatin1String("done")) {
        picture = QStyle::SP_DialogApplyButton;
    } else if (state == QLatin1String("skipped")) {
        picture = QStyle::SP_MessageBoxWarning;
    } else {
        return {};
    }
    return QApplication::style()->standardIcon(picture);
}

QVariant JobModel::ToolTipOf(const QModelIndex& index) const {
    // The row is used unchecked here; data() has already tested it against the list's count.
    const auto row = static_cast<std::size_t>(index.row());
    const JobItem& item = list_.Row(row);
    switch (index.column()) {
        case 0:
            return ToQString(item.SourcePath());
        case 1:
            return ToQString(item.SourceFolder());
        case 2:
            return ToQString(item.DestinationFolder());
        case kReasonColumn: {
            // notes_ grows only as far as the highest row given a note, so it may be shorter than
            // the list.
            if (row >= notes_.size()) return {};
            const auto& [reason, cause] = notes_[row];
            if (cause.isEmpty()) return reason;
            return reason + QLatin1Char('\n') + cause;
        }
        default:
            return {};
    }
}

QVariant JobModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= list_.Count())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == kStateRole) return StateOf(row);
    if (role == Qt::DecorationRole) return index.column() == 0 ? StateDecoration(row) : QVariant();
    if (role == Qt::FontRole) {
        if (current_ != row) return {};
        QFont bold = QApplication::font();
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole) {
        // Done rows step back until the run's end removes them.
        if (!list_.Row(row).done) return {};
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    }
    if (role == Qt::ToolTipRole) return ToolTipOf(index);
    if (role != Qt::DisplayRole) return {};
    // Reasons live in the model and not in the JobItem, so this column is answered before the item
    // is read.
    if (index.column() == kReasonColumn) {
        return row < notes_.size() ? notes_[row].first : QString();
    }
    const JobItem& item = list_.Row(row);
    switch (index.column()) {
        case 0:
            return ToQString(item.FileName());
        case 1:
            return ToQString(item.SourceFolder());
        case 2:
            return ToQString(item.DestinationFolder());
        case 3:
            return ToQString(item.operation == Operation::Move
                                 ? PickText(swedish_, "Flytta", "Move")
                                 : PickText(swedish_, "Kopiera", "Copy"));
        case 4:
            return item.done ? QStringLiteral("X") : QString();
        default:
            return {};
    }
}

void JobModel::SetCurrentRow(std::optional<std::size_t> row) {
    // A row past the end counts as no current row.
    if (row && *row >= list_.Count()) row.reset();
    if (row == current_) return;
    const std::optional<std::size_t> before = current_;
    current_ = row;
    // Both the row that loses the mark and the one that gains it need repainting. The old number
    // is tested again because the list may have shrunk since it was stored.
    for (const std::optional<std::size_t>& changed : {before, row}) {
        if (changed && *changed < list_.Count()) RowChanged(*changed);
    }
}

QVariant JobModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return captions_[section];
    if (role == Qt::TextAlignmentRole) {
        return section == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags JobModel::flags(const QModelIndex& index) const {
    // Rows are dropped between rows, never onto one.
    if (!index.isValid()) return mover_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (mover_) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

const QString& JobModel::RowsMimeType() {
    static const QString type = QStringLiteral("application/x-sorvalen-job-rows");
    return type;
}

namespace {

// Which list a drag of rows comes from: this process and this model.
QByteArray DragOwner(const JobModel& model) {
    // The address alone could occur in another process too, so the process id goes with it. The
    // text holds no space, which DraggedRows relies on when it splits.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(&model));
}

}  // namespace

QStringList JobModel::mimeTypes() const {
    return {RowsMimeType()};
}

QMimeData* JobModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) rows.push_back(index.row());
    }
    // A view passes one index per selected cell, so a row turns up once per column. Cells in rows
    // 3, 1 and 1 become the owner followed by " 1 3".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return nullptr;
    QByteArray text = DragOwner(*this);
    for (int row : rows) text += ' ' + QByteArray::number(row);
    auto* data = new QMimeData;
    data->setData(RowsMimeType(), text);
    return data;
}

std::optional<std::vector<std::size_t>> JobModel::DraggedRows(const QMimeData* data) const {
    if (data == nullptr || !data->hasFormat(RowsMimeType())) return std::nullopt;
    const QList<QByteArray> parts = data->data(RowsMimeType()).split(' ');
    // Rows from another list or process are refused, since their numbers would mean other rows
    // here.
    if (parts.size() < 2 || parts.front() != DragOwner(*this)) return std::nullopt;
    std::vector<std::size_t> rows;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        bool ok = false;
        const qulonglong row = parts[i].toULongLong(&ok);
        // One unreadable or outdated number refuses the whole drag, so a part of it is never
        // moved.
        if (!ok || row >= list_.Count()) return std::nullopt;
        rows.push_back(static_cast<std::size_t>(row));
    }
    return rows;
}

bool JobModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                               const QModelIndex& parent) const {
    return mover_ && action == Qt::MoveAction && !parent.isValid() && DraggedRows(data);
}

bool JobModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                            const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // Qt passes -1 when the drop is not between two rows; the rows then go to the end.
    const std::size_t before = row < 0 ? list_.Count() : static_cast<std::size_t>(row);
    // Dereferencing is sound because canDropMimeData has just parsed the same data successfully.
    return mover_(*DraggedRows(data), before);
}

void JobModel::RowsAboutToBeReordered() {
    // A layout change, unlike a model reset, lets views keep their selection and scroll position.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

// from[i] is the old number of the row now at i, and to is its inverse. With from = {2, 0, 1}, to
// becomes {1, 2, 0}: old row 0 is now row 1. from must hold each old row exactly once, or the
// writes to to[] would miss entries or run outside it.
void JobModel::RowsReordered(const std::vector<std::size_t>& from) {
    // The selection, the current row and each row's reason follow their rows.
    std::vector<int> to(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) to[from[i]] = static_cast<int>(i);
    std::vector<std::pair<QString, QString>> notes(notes_.empty() ? 0 : from.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (from[i] < notes_.size()) notes[i] = std::move(notes_[from[i]]);
    }
    notes_ = std::move(notes);
    if (current_ && *current_ < to.size()) current_ = static_cast<std::size_t>(to[*current_]);
    // Views hold their selection in persistent indexes, which must be remapped before
    // layoutChanged is emitted. Columns stay the same; only the row number is translated.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto old = static_cast<std::size_t>(index.row());
        after.push_back(old < to.size() ? createIndex(to[old], index.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void JobModel::RowsAboutToBeAppended(std::size_t first, std::size_t last) {
    // Qt needs the range before the list grows, and both ends are inclusive.
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void JobModel::RowsAppended() {
    endInsertRows();
}

void JobModel::RowsAboutToBeRemoved(std::size_t first, std::size_t last) {
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
    if (current_ && *current_ >= first) current_.reset();
    if (first < notes_.size()) {
        // notes_ may end inside or before the removed range, so the end is clamped. Removing rows
        // 1 to 2 with two notes gives min(3, 2) = 2 and erases only note 1; notes after the range
        // move down with their rows.
        const auto end =
            notes_.begin() + static_cast<std::ptrdiff_t>(std::min(last + 1, notes_.size()));
        notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(first), end);
    }
}

void JobModel::RowsRemoved() {
    endRemoveRows();
}

// Runs while the old rows are still readable and prepares for done rows being dropped. Each
// remaining row is counted and its note stored at its future position: with row 0 done and a note
// on row 1, keptRows_ is 1 after row 1 and the note lands in keptNotes_[0]. ResetDone decides
// whether these notes are used.
void JobModel::AboutToReset() {
    beginResetModel();
    current_.reset();
    // Removing the done rows keeps the others in order: their reasons go with them.
    keptNotes_.clear();
    keptRows_ = 0;
    for (std::size_t row = 0; row < list_.Count(); ++row) {
        if (list_.Row(row).done) continue;
        ++keptRows_;
        if (row < notes_.size()) {
            keptNotes_.resize(keptRows_);
            keptNotes_.back() = notes_[row];
        }
    }
    notes_.clear();
}

void JobModel::SetSkipNote(std::size_t row, const QString& reason, const QString& cause) {
    if (row >= list_.Count()) return;
    // Rows in between get empty notes, which read as not skipped.
    if (notes_.size() <= row) notes_.resize(row + 1);
    notes_[row] = {reason, cause};
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, kReasonColumn), index(r, kReasonColumn));
}

void JobModel::ClearSkipNotes() {
    if (notes_.empty()) return;
    // The range is worked out before the notes are cleared and never passes the list's end; an
    // empty list gives -1 and no signal.
    const int last = static_cast<int>(std::min(notes_.size(), list_.Count())) - 1;
    notes_.clear();
    if (last >= 0) emit dataChanged(index(0, kReasonColumn), index(last, kReasonColumn));
}

void JobModel::ResetDone() {
    // The saved notes fit only if the list now has as many rows as were not done before. With any
    // other count they are dropped, since their positions would no longer match.
    if (list_.Count() == keptRows_) notes_ = std::move(keptNotes_);
    keptNotes_.clear();
    endResetModel();
}

void JobModel::RowChanged(std::size_t row) {
    const int r = static_cast<int>(row);
    // The whole row is reported, because a change of state shows in its icon, font and colour as
    // well as in the done mark.
    emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
}

}  // namespace sorvalen
