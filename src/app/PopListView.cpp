// One tab's POP list on screen, bound to the list model of the engine.
#include "app/PopListView.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "app/Formatters.h"
#include "app/QtStrings.h"
#include "app/TableSelection.h"

namespace zavro {

int PopTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mList.count());
}

int PopTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mColumns.size());
}

POPColumn PopTableModel::columnAt(int section) const {
  return section >= 0 && section < static_cast<int>(mColumns.size()) ? mColumns[static_cast<size_t>(section)]
                                                                     : POPColumn::City;
}

QVariant PopTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) {
    return {};
  }
  return q(mList.cellValue(static_cast<unsigned>(index.row()), columnAt(index.column())));
}

QVariant PopTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  // The list names its columns by identifier; these are the titles people read. The Rate column is titled
  // with the administrator's currency text, shown as it is configured.
  switch (const POPColumn column = columnAt(section)) {
    case POPColumn::City:
      return tr("City");
    case POPColumn::Phone:
      return tr("Phone");
    case POPColumn::Speed:
      return tr("Speed");
    case POPColumn::Location:
      return tr("Location");
    case POPColumn::Rate:
      return q(mList.columnTitle(column));
  }
  return {};
}

void PopTableModel::reload() {
  beginResetModel();
  mColumns = mList.columns();
  endResetModel();
}

PopListView::PopListView(std::shared_ptr<ListDataHandler> list, const QString& autosaveName, QWidget* parent)
    : QWidget(parent), mList(std::move(list)) {
  mModem = dynamic_cast<ModemDataHandler*>(mList.get());
  setObjectName(autosaveName);
  auto* grid = new QGridLayout(this);

  auto makeBox = [this](const char* name, const QString& accessible) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setEditable(true);
    box->lineEdit()->setAccessibleName(accessible);  // the field a screen reader lands in
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typing completes through the list model (completeTyped), not through Qt's own completer.
    box->setCompleter(nullptr);
    // One width on every tab, whatever the names of its countries: sized by characters, not by contents.
    box->setMinimumContentsLength(16);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
  };
  mCountry = makeBox("countryMenu", tr("Country"));
  mRegion = makeBox("regionMenu", tr("Region"));
  mCity = makeBox("cityMenu", tr("City"));
  mRegionTitle = new QLabel(this);
  mRegionTitle->setObjectName("regionTitle");
  // Each label names its control for a screen reader (a picker's own name is its text).
  auto* countryLabel = new QLabel(tr("Country:"), this);
  countryLabel->setBuddy(mCountry);
  mRegionTitle->setBuddy(mRegion);
  auto* cityLabel = new QLabel(tr("City:"), this);
  cityLabel->setBuddy(mCity);
  grid->addWidget(countryLabel, 0, 0);
  grid->addWidget(mCountry, 0, 1);
  grid->addWidget(mRegionTitle, 0, 2);
  grid->addWidget(mRegion, 0, 3);
  grid->addWidget(cityLabel, 0, 4);
  grid->addWidget(mCity, 0, 5);
  for (auto [picker, widget] :
       {std::pair{Picker::Country, mCountry}, std::pair{Picker::Region, mRegion}, std::pair{Picker::City, mCity}}) {
    const Picker p = picker;
    QComboBox* b = widget;
    connect(b, qOverload<int>(&QComboBox::activated), this, [this, p, b](int) { pickerActivated(p, b); });
    connect(b->lineEdit(), &QLineEdit::textEdited, this, [this, p, b](const QString& text) {
      mList->controlTextDidChange(p);
      completeTyped(p, b, text);
    });
    connect(b->lineEdit(), &QLineEdit::editingFinished, this, [this, p, b] { pickerEdited(p, b); });
  }

  mTable = new QTableView(this);
  mTable->setObjectName("listView");
  mTable->setAccessibleName(tr("Points of presence"));
  mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mTable->setAlternatingRowColors(true);
  mTable->setShowGrid(false);
  mTable->verticalHeader()->hide();
  // Rows of one height: a list of a hundred thousand POPs is laid out without measuring each row.
  mTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  mTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  mTable->horizontalHeader()->setStretchLastSection(true);
  mTable->horizontalHeader()->setSectionsClickable(true);
  mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table (the arrow keys move inside it), rather than walking it cell by cell.
  mTable->setTabKeyNavigation(false);
  mTable->installEventFilter(this);
  connect(mTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && onActivateRow) {
      onActivateRow();
    }
  });
  mModel = new PopTableModel(*mList, this);
  mTable->setModel(mModel);
  // Columns start wide enough for the longest title, whatever the language (German titles run a third longer
  // than English ones); measured bold, as the header shows the titles of selected columns, with room for the
  // sort indicator.
  auto fitTitles = [this] {
    QHeaderView* header = mTable->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int room = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + metrics.height() + 8;
    int width = header->defaultSectionSize();
    for (int c = 0; c < mModel->columnCount(); ++c) {
      width = std::max(
          width, metrics.horizontalAdvance(mModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + room);
    }
    header->setDefaultSectionSize(width);
  };
  fitTitles();
  connect(mModel, &QAbstractItemModel::modelReset, this, fitTitles);
  connect(mTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { mList->didClickTableColumn(mModel->columnAt(section)); });
  mSelection = new TableSelection(
      mTable, [this](std::vector<unsigned> rows) { mList->tableViewSelectionDidChange(std::move(rows)); });
  grid->addWidget(mTable, 1, 0, 1, 7);
  grid->setColumnStretch(6, 1);  // the room the fixed-width pickers leave

  int row = 2;
  if (mModem) {
    mAreaCode = new QLineEdit(this);
    mAreaCode->setObjectName("areaCodeField");
    mAreaCode->setAccessibleName(tr("Area code"));
    setupDigitFormatterForControl(mAreaCode);
    mDialString = new QLineEdit(this);
    mDialString->setObjectName("dialStringField");
    mDialString->setAccessibleName(tr("Dial string"));
    setupDialStringFormatterForControl(mDialString);
    auto* areaLabel = new QLabel(tr("Area code:"), this);
    areaLabel->setBuddy(mAreaCode);
    auto* dialLabel = new QLabel(tr("Dial string:"), this);
    dialLabel->setBuddy(mDialString);
    grid->addWidget(areaLabel, row, 0);
    grid->addWidget(mAreaCode, row, 1);
    grid->addWidget(dialLabel, row, 2);
    grid->addWidget(mDialString, row, 3, 1, 2);
    connect(mAreaCode, &QLineEdit::textEdited, this,
            [this](const QString& text) { mModem->areaCodeTextDidChange(text.toStdString()); });
    connect(mAreaCode, &QLineEdit::editingFinished, this, [this] { mModem->areaCodeTextDidEndEditing(); });
    connect(mDialString, &QLineEdit::textEdited, this,
            [this](const QString& text) { mModem->dialStringTextDidChange(text.toStdString()); });
    connect(mDialString, &QLineEdit::editingFinished, this, [this] { mModem->dialStringTextDidEndEditing(); });
  }
  mClear = new QPushButton(tr("Clear"), this);
  mClear->setObjectName("clearButton");
  mClear->setAccessibleName(tr("Clear"));
  connect(mClear, &QPushButton::clicked, this, [this] { mList->clearAll(); });
  grid->addWidget(mClear, row, 5);

  QSettings settings;
  const QString layoutKey = "Lists/" + autosaveName;
  const QByteArray state = settings.value(layoutKey).toByteArray();
  const QString layoutColumns = settings.value(layoutKey + " Columns").toString();
  mList->setChangeHandler([this](ListChange::Kind kind) { onChange(kind); });
  mModel->reload();
  refreshPickers();
  refreshColumns();
  syncSelectionFromModel();
  onChange(ListChange::DialString);
  onChange(ListChange::AreaCode);
  // A layout saved for other columns (an older build's, or one from before the prices were shown) is not
  // taken: it would give the header sections the list does not have.
  if (!state.isEmpty() && (layoutColumns.isEmpty() || layoutColumns == columnSignature())) {
    QHeaderView* header = mTable->horizontalHeader();
    const QByteArray fresh = header->saveState();
    if (!header->restoreState(state) || header->count() != mModel->columnCount()) {
      header->restoreState(fresh);
    }
  }
  connect(mTable->horizontalHeader(), &QHeaderView::sectionResized, this, [this, layoutKey] {
    QSettings settings;
    settings.setValue(layoutKey, mTable->horizontalHeader()->saveState());
    settings.setValue(layoutKey + " Columns", columnSignature());
  });
}

QString PopListView::columnSignature() const {
  QStringList columns;
  for (int c = 0; c < mModel->columnCount(); ++c) {
    columns << QString::number(static_cast<int>(mModel->columnAt(c)));
  }
  return columns.join(',');
}

PopListView::~PopListView() {
  mList->setChangeHandler(nullptr);
}

void PopListView::focusList() {
  mTable->setFocus(Qt::OtherFocusReason);
}

QWidget* PopListView::lastInTabOrder() const {
  return mClear;
}

bool PopListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mTable && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
        mList->selectedCount() > 0 && onActivateRow) {
      onActivateRow();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QComboBox* PopListView::box(Picker picker) const {
  return picker == Picker::Country ? mCountry : picker == Picker::Region ? mRegion : mCity;
}

void PopListView::pickerActivated(Picker picker, QComboBox* b) {
  mTyped[index(picker)].clear();
  mList->controlTextDidEndEditing(picker, b->currentText().toStdString());
  mChosen[index(picker)] = q(mList->pickerText(picker));
}

void PopListView::pickerEdited(Picker picker, QComboBox* b) {
  const int i = index(picker);
  mTyped[i].clear();
  const std::string text = b->currentText().toStdString();
  if (!mList->textShouldEndEditing(picker, text)) {
    // Not one of the names (typing may have left a bare prefix): refused, and the picker goes back to
    // the choice it had before the typing.
    mList->controlTextDidEndEditing(picker, mChosen[i].toStdString());
    QSignalBlocker block(b);
    b->setEditText(q(mList->pickerText(picker)));
    mChosen[i] = q(mList->pickerText(picker));
    return;
  }
  if (text != mList->pickerText(picker)) {
    mList->controlTextDidEndEditing(picker, text);
  }
  mChosen[i] = q(mList->pickerText(picker));
}

void PopListView::completeTyped(Picker picker, QComboBox* b, const QString& text) {
  const int i = index(picker);
  QLineEdit* edit = b->lineEdit();
  // Only a keystroke that adds to what was typed completes; deleting (the completed part or typed
  // characters) leaves the text as it is, so the user can type a shorter prefix.
  const bool added = text.size() > mTyped[i].size() && edit->cursorPosition() == text.size();
  mTyped[i] = text;
  if (!added) {
    return;
  }
  mCompleting = i;
  const QString completed = q(mList->completedString(picker, text.toStdString()));
  mCompleting = -1;
  QSignalBlocker block(b);
  b->setEditText(completed);
  if (completed.size() > text.size() && completed.startsWith(text, Qt::CaseInsensitive)) {
    // The name in full, its completed part selected: the next keystroke replaces it.
    edit->setSelection(completed.size(), text.size() - completed.size());
  } else {
    // An exact name, or the keystroke undone.
    mTyped[i] = completed;
    edit->setCursorPosition(static_cast<int>(completed.size()));
  }
}

void PopListView::refreshPickers() {
  for (Picker picker : {Picker::Country, Picker::Region, Picker::City}) {
    QComboBox* b = box(picker);
    QSignalBlocker block(b);
    QStringList items;
    for (const std::string& name : mList->names(picker)) {
      items << q(name);
    }
    b->clear();
    b->addItems(items);
    const QString text = q(mList->pickerText(picker));
    b->setCurrentIndex(items.indexOf(text));
    b->setEditText(text);
    b->setEnabled(mList->pickerEnabled(picker));
    if (index(picker) != mCompleting) {
      mChosen[index(picker)] = text;
    }
  }
  const std::string title = mList->regionTitle();
  mRegionTitle->setText(title.empty() ? tr("Region:") : q(title) + ":");
}

void PopListView::refreshColumns() {
  auto* header = mTable->horizontalHeader();
  const auto sorted = mList->sortedColumn();
  const auto columns = mList->columns();
  header->setSortIndicatorShown(sorted.has_value());
  for (size_t i = 0; i < columns.size(); ++i) {
    if (sorted == columns[i]) {
      header->setSortIndicator(static_cast<int>(i),
                               mList->sortingAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
  }
}

void PopListView::syncSelectionFromModel() {
  mSelection->show(mList->selectedRows());
  if (!mList->selectedRows().empty()) {
    mTable->scrollTo(mModel->index(static_cast<int>(mList->selectedRows().front()), 0));
  }
}

void PopListView::onChange(ListChange::Kind kind) {
  switch (kind) {
    case ListChange::Content:
    case ListChange::Columns:
      // One narrowing step reports several changes (the list, its order, the sort column): the table is
      // reloaded once, when control returns to the event loop.
      if (!mReloadPending) {
        mReloadPending = true;
        QTimer::singleShot(0, this, [this] { reloadTable(); });
      }
      break;
    case ListChange::Selection:
      if (mReloadPending) {
        reloadTable();
      } else {
        syncSelectionFromModel();
      }
      break;
    case ListChange::Pickers:
      refreshPickers();
      break;
    case ListChange::DialString:
      if (mDialString) {
        mDialString->setText(q(mModem->dialStringText()));
        mDialString->setEnabled(mModem->dialStringEditable());
      }
      break;
    case ListChange::AreaCode:
      if (mAreaCode) {
        mAreaCode->setText(q(mModem->areaCodeText()));
      }
      break;
  }
}

void PopListView::reloadTable() {
  mReloadPending = false;
  mSelection->quietly([this] { mModel->reload(); });
  refreshColumns();
  syncSelectionFromModel();
}

}  // namespace zavro
