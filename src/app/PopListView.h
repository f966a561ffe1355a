// One tab's POP list on screen: the pickers, the table and, on dial-up tabs, the area-code and dial-string
// fields, bound to the list model of the engine.
#pragma once

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/ListDataHandler.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zavro {

class TableSelection;

// The table's rows and columns, read from the list model.
class PopTableModel final : public QAbstractTableModel {
  Q_DECLARE_TR_FUNCTIONS(PopTableModel)

 public:
  explicit PopTableModel(ListDataHandler& list, QObject* parent = nullptr) : QAbstractTableModel(parent), mList(list) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The model changed entirely (rows, columns or order).
  void reload();
  POPColumn columnAt(int section) const;

 private:
  ListDataHandler& mList;
  std::vector<POPColumn> mColumns;
};

class PopListView final : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(PopListView)

 public:
  // `list` is a ModemDataHandler for the dial-up tabs (with the two fields), a ListDataHandler otherwise.
  PopListView(std::shared_ptr<ListDataHandler> list, const QString& autosaveName, QWidget* parent = nullptr);
  ~PopListView() override;

  const std::shared_ptr<ListDataHandler>& list() const { return mList; }
  QTableView* listView() const { return mTable; }
  // Gives the table the keyboard focus.
  void focusList();
  // The last of its controls in the tab order (the window's own controls follow it).
  QWidget* lastInTabOrder() const;
  // Return or Enter on the table, or a double-click on a row: the window connects (set by the window).
  std::function<void()> onActivateRow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The list's columns as saved beside its header layout, so a layout is taken only for the columns it was
  // made for.
  QString columnSignature() const;
  void onChange(ListChange::Kind kind);
  void syncSelectionFromModel();
  void reloadTable();
  void refreshPickers();
  void refreshColumns();
  void pickerActivated(Picker picker, QComboBox* box);
  void pickerEdited(Picker picker, QComboBox* box);
  // A keystroke in a picker: the list model completes the text (and narrows the list at once).
  void completeTyped(Picker picker, QComboBox* box, const QString& text);
  static int index(Picker picker) { return static_cast<int>(picker); }
  QComboBox* box(Picker picker) const;

  std::shared_ptr<ListDataHandler> mList;
  ModemDataHandler* mModem = nullptr;
  PopTableModel* mModel = nullptr;
  QTableView* mTable = nullptr;
  QComboBox* mCountry = nullptr;
  QComboBox* mRegion = nullptr;
  QComboBox* mCity = nullptr;
  QLabel* mRegionTitle = nullptr;
  QLineEdit* mAreaCode = nullptr;
  QLineEdit* mDialString = nullptr;
  QPushButton* mClear = nullptr;
  TableSelection* mSelection = nullptr;
  // Per picker: the part of its text the user typed (the rest is a selected completion), and the choice
  // it goes back to when typed text is refused.
  QString mTyped[3];
  QString mChosen[3];
  int mCompleting = -1;  // the picker whose keystroke the model is completing
  bool mReloadPending = false;
};

}  // namespace zavro
