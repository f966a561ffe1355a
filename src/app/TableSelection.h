// A table view's row selection kept in step with a list model's: the user's selection goes to the model,
// the model's is shown without being reported back.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QTableView;

namespace zavro {

class TableSelection final : public QObject {
 public:
  // `toModel` gets the selected rows whenever the user changes the selection.
  TableSelection(QTableView* table, const std::function<void(std::vector<unsigned>)>& toModel);
  // Selects `rows` in the table (whole rows) without calling `toModel`.
  void show(const std::vector<unsigned>& rows);
  // Runs `change` (a reload of the table's model, say) without reporting the selection changes it makes.
  void quietly(const std::function<void()>& change);

 private:
  QTableView* mTable;
  bool mShowing = false;
};

}  // namespace zavro
