#include "shell/job_model.h"

#include "shell/qt_bridge.h"
#include "toolkit/language.h"

namespace sorvalen {

JobModel::JobModel(JobList& list, bool swedish, QObject* parent)
    : QAbstractTableModel(parent), list_(list), swedish_(swedish) {
    captions_ = {QStringLiteral("Filnamn"), QStringLiteral("Källmapp"), QStringLiteral("Målmapp"),
                 QStringLiteral("Kopiera / Flytta"), QStringLiteral("X")};
    list_.SetObserver(this);
}

JobModel::~JobModel() {
    list_.SetObserver(nullptr);
}

void JobModel::SetColumnCaptions(const QStringList& captions) {
    for (int i = 0; i < kDoneMarkColumn && i < captions.size(); ++i) captions_[i] = captions[i];
    emit headerDataChanged(Qt::Horizontal, 0, kDoneMarkColumn - 1);
}

int JobModel::ColumnWidth(int column) {
    static constexpr int kWidths[kColumnCount] = {240, 120, 120, 120, 0};
    return column >= 0 && column < kColumnCount ? kWidths[column] : 0;
}

int JobModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Count());
}

int JobModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant JobModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= list_.Count())
        return {};
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const JobItem& item = list_.Row(static_cast<std::size_t>(index.row()));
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
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void JobModel::RowsAboutToBeAppended(std::size_t first, std::size_t last) {
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void JobModel::RowsAppended() {
    endInsertRows();
}

void JobModel::RowsAboutToBeRemoved(std::size_t first, std::size_t last) {
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void JobModel::RowsRemoved() {
    endRemoveRows();
}

void JobModel::AboutToReset() {
    beginResetModel();
}

void JobModel::ResetDone() {
    endResetModel();
}

void JobModel::RowChanged(std::size_t row) {
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
}

}  // namespace sorvalen
