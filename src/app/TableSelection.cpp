/*
 * Keeps a table's row selection and a list model's selection in step. The constructor forwards
 * each selection change on the view to `toModel` as row numbers; `show` and `quietly` raise
 * mShowing around their own changes so that listener skips them. `quietly` restores the earlier
 * flag instead of clearing it, so `show` called inside `quietly` stays silent until the outer call
 * ends.
 */
#include "app/TableSelection.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace zavro {

TableSelection::TableSelection(QTableView* table, const std::function<void(std::vector<unsigned>)>& toModel)
    : QObject(table), mTable(table) {
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, toModel] {
    if (mShowing) {
      return;
    }
    std::vector<unsigned> rows;
    for (const QModelIndex& index : mTable->selectionModel()->selectedRows()) {
      rows.push_back(static_cast<unsigned>(index.row()));
    }
    toModel(std::move(rows));
  });
}

void TableSelection::show(const std::vector<unsigned>& rows) {
  quietly([&] {
    QItemSelection selection;
    const QAbstractItemModel* model = mTable->model();
    for (unsigned row : rows) {
      selection.select(model->index(static_cast<int>(row), 0),
                       model->index(static_cast<int>(row), model->columnCount() - 1));
    }
    mTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  });
}

void TableSelection::quietly(const std::function<void()>& change) {
  const bool was = mShowing;
  mShowing = true;
  change();
  mShowing = was;
}

}  // namespace zavro
