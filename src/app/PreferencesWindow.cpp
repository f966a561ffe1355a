// The preferences window over PrefModel: the controls, their binding, the application chooser and the
// commands that open it.
#include "app/PreferencesWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Formatters.h"
#include "app/HelpPages.h"
#include "app/PopListView.h"
#include "app/QtStrings.h"
#include "common/StringTable.h"
#include "engine/ListDataHandler.h"
#include "phonebook/PhoneBook.h"
#include "runtime/Environment.h"

namespace zavro {

namespace {

// Sets both names and returns the same pointer, so a widget is built, named and stored in one
// expression; the object name is also what `findChild` looks for later, as with
// "preferencesWindow" and "applicationChooser".
template <typename W>
W* named(W* widget, const char* name, const QString& accessible) {
  widget->setObjectName(name);
  widget->setAccessibleName(accessible);
  return widget;
}

// `clear()` drops the current item, so the index becomes -1 and the edit text is emptied; callers
// set the selection or edit text after this, and raise `mSyncing` so the index and text signals it
// fires don't reach the model.
void setItems(QComboBox* box, const std::vector<std::string>& items) {
  box->clear();
  for (const auto& item : items) {
    box->addItem(q(item));
  }
}

// Shows folders and what the actions may start: desktop entries and executables.
class ApplicationFilter final : public QSortFilterProxyModel {
  Q_DECLARE_TR_FUNCTIONS(ApplicationFilter)

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Any other source model passes every row. Folders always pass, so the user can still browse
  // into them; a file passes only if `ApplicationChooser::acceptsFile` takes its full path.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) {
      return true;
    }
    const QModelIndex index = files->index(row, 0, parent);
    return files->isDir(index) || ApplicationChooser::acceptsFile(files->filePath(index).toStdString());
  }
};

}  // namespace

// The actions table: the name and the path of each action being edited.
class ActionsTableModel final : public QAbstractTableModel {
  Q_DECLARE_TR_FUNCTIONS(ActionsTableModel)

 public:
  // Keeps a reference and no copy, so rows always reflect the model's current action list; views
  // learn of changes only through `reload()`.
  ActionsTableModel(PrefModel& model, QObject* parent) : QAbstractTableModel(parent), mModel(model) {}
  // A flat table: a valid parent has no children, and the root has one row per action.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(mModel.actions().actions().size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    // The row check guards against an index the view still holds after the action list shrank but
    // before `reload()` ran. Only the display role is answered.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
      return {};
    }
    const auto& action = *mModel.actions().actions()[static_cast<size_t>(index.row())];
    // Column 0 shows the name; any other column shows the path.
    return q(index.column() == 0 ? action.name() : action.path());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
      return {};
    }
    return section == 0 ? QObject::tr("Application") : QObject::tr("Location");
  }

  // Rows are reordered by dragging: a drag carries the row's number, a drop between rows (or below the
  // last) moves that action there.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Only the space around rows (the invalid root index) accepts drops, so a drop never lands on
    // an item and always arrives as a row position under the root.
    return index.isValid() ? QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
  }
  // Only moves are offered, and the single private MIME type means drags from outside the table
  // are refused.
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override { return {kRowType}; }
  // An empty index list gives no data, which cancels the drag.
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    if (indexes.isEmpty()) {
      return nullptr;
    }
    // Only the lowest selected row is carried. With rows 3 and 1 selected, the payload is "1", so
    // a multi-row drag moves one action.
    int first = indexes.front().row();
    for (const QModelIndex& index : indexes) {
      first = std::min(first, index.row());
    }
    auto* data = new QMimeData;
    data->setData(kRowType, QByteArray::number(first));
    return data;
  }
  // Copies, foreign formats and a missing payload are refused before any parsing.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override {
    if (action != Qt::MoveAction || !data || !data->hasFormat(kRowType)) {
      return false;
    }
    bool ok = false;
    // `ok` stays false if the payload is not a whole number; the return below then fails without
    // calling the model.
    const int from = data->data(kRowType).toInt(&ok);
    // Dropped on a row: before it; on the empty space below the rows: at the end.
    const int to = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
    // Negative values are refused before the casts to unsigned. The result of `moveAction` is
    // returned as is; the rows on screen change only when `reload()` runs.
    return ok && from >= 0 && to >= 0 && mModel.moveAction(static_cast<unsigned>(from), static_cast<unsigned>(to));
  }

  // An empty reset makes every attached view query the rows and columns again, and drops the
  // view's selection.
  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  static constexpr const char kRowType[] = "application/x-zavroconnect-action-row";
  PrefModel& mModel;
};

PrefController::PrefController(PrefModel::Options options, QWidget* parent)
    : QDialog(parent),
      mCenter(options.center ? options.center : NotificationCenter::defaultCenter()),
      mModel(std::make_unique<PrefModel>(std::move(options))) {
  setObjectName("preferencesWindow");
  setWindowTitle(tr("Preferences"));
  setWindowModality(Qt::ApplicationModal);

  // Each page's object name is its identifier from `PrefModel::tabIdentifiers`. `loadAll` and the
  // `currentChanged` handler match tabs by that name, not by position. `titles` has four entries,
  // so the list of identifiers must not be longer.
  ibSectionTabs = named(new QTabWidget(this), "ibSectionTabs", tr("Sections"));
  const QString titles[] = {tr("Login"), tr("Connection"), tr("Dial Settings"), tr("Actions")};
  const auto& ids = PrefModel::tabIdentifiers();
  for (size_t i = 0; i < ids.size(); ++i) {
    auto* page = new QWidget(ibSectionTabs);
    page->setObjectName(q(ids[i]));
    ibSectionTabs->addTab(page, titles[i]);
  }
  // The builders use pages 0 to 3 in a fixed order, so the identifiers must be listed as Login,
  // Connection, Dial Settings and Actions.
  buildLoginTab(ibSectionTabs->widget(0));
  buildConnectionTab(ibSectionTabs->widget(1));
  buildDialSettingsTab(ibSectionTabs->widget(2));
  buildActionsTab(ibSectionTabs->widget(3));

  auto* buttons = new QDialogButtonBox(this);
  // OK and Cancel take their names from the shared "Localizable" string table rather than this
  // class's translations.
  auto* ok = named(buttons->addButton(QDialogButtonBox::Ok), "okButton", q(localizedString("OK", "OK", "Localizable")));
  auto* cancelButton = named(buttons->addButton(QDialogButtonBox::Cancel), "cancelButton",
                             q(localizedString("Cancel", "Cancel", "Localizable")));
  auto* helpButton = named(buttons->addButton(QDialogButtonBox::Help), "helpButton", tr("Help"));
  // As default button, OK is pressed by Return in any field of the window.
  ok->setDefault(true);
  // Each button calls the controller directly, so `okay()` and `cancel()` commit or roll back the
  // model before the dialog is accepted or rejected.
  connect(ok, &QPushButton::clicked, this, [this] { okay(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(helpButton, &QPushButton::clicked, this, [this] { help(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ibSectionTabs, 1);
  layout->addWidget(buttons);

  // The controls exist and are wired before the change handler is installed, because `onChange`
  // writes into those controls.
  connectControls();
  mModel->setChangeHandler([this](PrefChange change) { onChange(change); });
  // The preview follows the main window's selection while the window is open.
  mCenter->addObserver(
      this,
      [this](const Notification&) {
        // Nothing happens while the window is hidden or before `followSelection` supplied a
        // callback.
        if (isVisible() && mSelectedPOP) {
          mModel->setCurrentPOP(mSelectedPOP());
        }
      },
      ZavroPOPSelected, nullptr);
}

// Both callbacks capture `this`, so they are removed first; the model is still alive here.
PrefController::~PrefController() {
  mCenter->removeObserver(this);
  mModel->setChangeHandler(nullptr);
}

void PrefController::buildLoginTab(QWidget* page) {
  ibUserName = named(new QLineEdit(page), "ibUserName", tr("User name"));
  ibPassword = named(new QLineEdit(page), "ibPassword", tr("Password"));
  ibPassword->setEchoMode(QLineEdit::Password);
  ibSavePassword = named(new QCheckBox(tr("Save password"), page), "ibSavePassword", tr("Save password"));
  ibDomain = named(new QComboBox(page), "ibDomain", tr("Domain"));
  ibDomain->setEditable(true);
  // The accessible name is copied to the inner line edit because that is the field a screen reader
  // lands in.
  ibDomain->lineEdit()->setAccessibleName(ibDomain->accessibleName());  // the field a screen reader lands in
  // `NoInsert` keeps typed text out of the item list; the text reaches the model only through the
  // binding.
  ibDomain->setInsertPolicy(QComboBox::NoInsert);
  ibProjectCode = named(new QComboBox(page), "ibProjectCode", tr("Project code"));

  auto* form = new QFormLayout;
  form->addRow(tr("User name:"), ibUserName);
  form->addRow(tr("Password:"), ibPassword);
  // The empty label lines the check box up with the fields above it.
  form->addRow(QString(), ibSavePassword);
  // The domain and project-code rows sit in their own group boxes so that `loadAll` can hide each
  // one whole.
  ibHideDomain = named(new QGroupBox(page), "ibHideDomain", tr("Domain"));
  auto* domainForm = new QFormLayout(ibHideDomain);
  domainForm->addRow(tr("Domain:"), ibDomain);
  ibHideAdmin = named(new QGroupBox(page), "ibHideAdmin", tr("Project code"));
  auto* adminForm = new QFormLayout(ibHideAdmin);
  adminForm->addRow(tr("Project code:"), ibProjectCode);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(ibHideDomain);
  layout->addWidget(ibHideAdmin);
  layout->addStretch(1);
}

void PrefController::buildConnectionTab(QWidget* page) {
  // These combo boxes start empty; `loadAll` fills their items from the model's choices.
  ibModem = named(new QComboBox(page), "ibModem", tr("Modem"));
  ibScript = named(new QComboBox(page), "ibScript", tr("Modem script"));
  ibRedialAttempts = named(new QComboBox(page), "ibRedialAttempts", tr("Redial attempts"));
  ibDialTimeout = named(new QComboBox(page), "ibDialTimeout", tr("Dial timeout"));
  ibSmartRedial = named(new QCheckBox(tr("Smart redial"), page), "ibSmartRedial", tr("Smart redial"));
  ibWaitToDial = named(new QCheckBox(tr("Wait for dial tone"), page), "ibWaitToDial", tr("Wait for dial tone"));
  ibAutoUpdatePhonebook = named(new QCheckBox(tr("Update the phonebook automatically"), page), "ibAutoUpdatePhonebook",
                                tr("Update the phonebook automatically"));
  ibHotspotLogin = named(new QCheckBox(tr("Log in automatically at known hotspots"), page), "ibHotspotLogin",
                         tr("Log in automatically at known hotspots"));
  ibStartBrowser = named(new QCheckBox(tr("Open the web browser after connecting"), page), "ibStartBrowser",
                         tr("Open the web browser after connecting"));

  auto* form = new QFormLayout;
  form->addRow(tr("Modem:"), ibModem);
  form->addRow(tr("Modem script:"), ibScript);
  form->addRow(tr("Redial attempts:"), ibRedialAttempts);
  form->addRow(tr("Dial timeout (seconds):"), ibDialTimeout);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(ibSmartRedial);
  layout->addWidget(ibWaitToDial);
  layout->addWidget(ibAutoUpdatePhonebook);
  layout->addWidget(ibHotspotLogin);
  layout->addWidget(ibStartBrowser);
  layout->addStretch(1);
}

void PrefController::buildDialSettingsTab(QWidget* page) {
  ibOutsideAccess = named(new QLineEdit(page), "ibOutsideAccess", tr("Outside line access"));
  // The outside-access field gets the phone-number formatter, like the call-waiting field below.
  setupPhoneNumberFormatterForControl(ibOutsideAccess);
  ibDisableCallWaiting = named(new QComboBox(page), "ibDisableCallWaiting", tr("Disable call waiting"));
  ibDisableCallWaiting->setEditable(true);
  ibDisableCallWaiting->lineEdit()->setAccessibleName(
      ibDisableCallWaiting->accessibleName());  // the field a screen reader lands in
  ibDisableCallWaiting->setInsertPolicy(QComboBox::NoInsert);
  // Preset codes the user can pick or overwrite.
  ibDisableCallWaiting->addItems({"*70", "70#", "1170"});
  setupPhoneNumberFormatterForControl(ibDisableCallWaiting->lineEdit());
  ibDialUsing = named(new QComboBox(page), "ibDialUsing", tr("Dial using"));
  // Index 0 is tone and 1 is pulse; `loadAll` and `selectDialUsing` exchange these indexes with
  // the model.
  ibDialUsing->addItems({tr("Tone"), tr("Pulse")});
  ibLocationSameAsPOP = named(new QCheckBox(tr("Dial as if from the POP's location"), page), "ibLocationSameAsPOP",
                              tr("Dial as if from the POP's location"));
  ibDialingFromCountry = named(new QComboBox(page), "ibDialingFromCountry", tr("Dialing from country"));
  ibDialingFromCountry->setEditable(true);
  ibDialingFromCountry->lineEdit()->setAccessibleName(
      ibDialingFromCountry->accessibleName());  // the field a screen reader lands in
  ibDialingFromCountry->setInsertPolicy(QComboBox::NoInsert);
  // Qt's completer is removed because `countryEdited` does its own completion and selection.
  ibDialingFromCountry->setCompleter(nullptr);  // completion follows the window's own rule
  ibDialingFromAreaCode = named(new QLineEdit(page), "ibDialingFromAreaCode", tr("Dialing from area code"));
  setupDigitFormatterForControl(ibDialingFromAreaCode);
  ibAreaCodeRule = named(new QComboBox(page), "ibAreaCodeRule", tr("Local calls"));
  // The order of the three rules is the index exchanged with the model through
  // `selectAreaCodeRule` and `areaCodeRule`.
  ibAreaCodeRule->addItems({tr("Dial as the dialing rules say"), tr("Dial the area code for local calls"),
                            tr("Dial 1 and the area code for local calls")});
  ibDialString = named(new QLineEdit(page), "ibDialString", tr("Dial string"));
  // Read-only: the field shows only `dialStringPreview`, refreshed on `PrefChange::Preview` and at
  // the end of `loadAll`.
  ibDialString->setReadOnly(true);

  auto* prefixes = new QFormLayout;
  prefixes->addRow(tr("Outside line access:"), ibOutsideAccess);
  prefixes->addRow(tr("Disable call waiting:"), ibDisableCallWaiting);
  prefixes->addRow(tr("Dial using:"), ibDialUsing);
  auto* location = new QGroupBox(tr("Dialing from"), page);
  auto* locationForm = new QFormLayout(location);
  locationForm->addRow(ibLocationSameAsPOP);
  locationForm->addRow(tr("Country:"), ibDialingFromCountry);
  locationForm->addRow(tr("Area code:"), ibDialingFromAreaCode);
  locationForm->addRow(tr("Local calls:"), ibAreaCodeRule);
  auto* preview = new QFormLayout;
  preview->addRow(tr("Dial string:"), ibDialString);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(prefixes);
  layout->addWidget(location);
  layout->addLayout(preview);
  layout->addStretch(1);
}

void PrefController::buildActionsTab(QWidget* page) {
  ibActions = named(new QTableView(page), "ibActions", tr("Applications opened after connecting"));
  // The table model is parented to the table view, so it is deleted with it.
  mActionsModel = new ActionsTableModel(*mModel, ibActions);
  ibActions->setModel(mActionsModel);
  ibActions->setSelectionBehavior(QAbstractItemView::SelectRows);
  ibActions->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ibActions->horizontalHeader()->setStretchLastSection(true);
  ibActions->verticalHeader()->hide();
  ibActions->setDragEnabled(true);
  // `InternalMove` limits drags to this table, and with overwrite mode off the drop indicator
  // falls between rows, matching the model's `flags`.
  ibActions->setDragDropMode(QAbstractItemView::InternalMove);
  ibActions->setDefaultDropAction(Qt::MoveAction);
  ibActions->setDropIndicatorShown(true);
  ibActions->setDragDropOverwriteMode(false);
  ibAddActionButton = named(new QPushButton(tr("Add..."), page), "ibAddActionButton", tr("Add"));
  ibDeleteActionButton = named(new QPushButton(tr("Delete"), page), "ibDeleteActionButton", tr("Delete"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ibAddActionButton);
  buttons->addWidget(ibDeleteActionButton);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(tr("Applications opened after connecting:"), page));
  layout->addWidget(ibActions, 1);
  layout->addLayout(buttons);
}

void PrefController::connectControls() {
  PrefModel& m = *mModel;
  // Edits reach the model only when the user makes them, never while the controls are being loaded.
  auto text = [this](QLineEdit* field, void (PrefModel::*set)(const std::string&)) {
    connect(field, &QLineEdit::textEdited, this,
            [this, set](const QString& t) { (mModel.get()->*set)(t.toStdString()); });
  };
  auto check = [this](QCheckBox* box, void (PrefModel::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
      if (!mSyncing) {
        (mModel.get()->*set)(on);
      }
    });
  };
  // `currentIndexChanged` also fires with -1 when `setItems` clears a box; `mSyncing` keeps that
  // from the model while `loadAll` runs.
  auto choice = [this](QComboBox* box, void (PrefModel::*select)(int)) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, select](int index) {
      if (!mSyncing) {
        (mModel.get()->*select)(index);
      }
    });
  };
  auto editable = [this](QComboBox* box, void (PrefModel::*set)(const std::string&)) {
    connect(box, &QComboBox::currentTextChanged, this, [this, set](const QString& t) {
      if (!mSyncing) {
        (mModel.get()->*set)(t.toStdString());
      }
    });
  };
  text(ibUserName, &PrefModel::setUserName);
  text(ibPassword, &PrefModel::setPassword);
  editable(ibDomain, &PrefModel::setDomain);
  check(ibSavePassword, &PrefModel::setSavePassword);
  choice(ibProjectCode, &PrefModel::selectProjectCode);
  check(ibAutoUpdatePhonebook, &PrefModel::setAutoUpdatePhonebook);
  check(ibHotspotLogin, &PrefModel::setHotspotLogin);
  check(ibStartBrowser, &PrefModel::setStartBrowser);
  choice(ibModem, &PrefModel::selectModem);
  choice(ibScript, &PrefModel::selectScript);
  choice(ibRedialAttempts, &PrefModel::selectRedialAttempts);
  choice(ibDialTimeout, &PrefModel::selectDialTimeout);
  check(ibSmartRedial, &PrefModel::setSmartRedial);
  check(ibWaitToDial, &PrefModel::setWaitToDial);
  text(ibOutsideAccess, &PrefModel::setOutsideAccess);
  editable(ibDisableCallWaiting, &PrefModel::setCallWaiting);
  choice(ibDialUsing, &PrefModel::selectDialUsing);
  check(ibLocationSameAsPOP, &PrefModel::setFollow);
  text(ibDialingFromAreaCode, &PrefModel::setAreaCodeText);
  choice(ibAreaCodeRule, &PrefModel::selectAreaCodeRule);
  // The country box is not bound like the others. Keystrokes go through `countryEdited` for
  // completion, and a pick from the list sends the item's full text.
  QLineEdit* countryField = ibDialingFromCountry->lineEdit();
  connect(countryField, &QLineEdit::textEdited, this, [this](const QString& t) { countryEdited(t); });
  // Whatever set the text last (typing, a completion, loading), the typed part is what is not selected.
  connect(countryField, &QLineEdit::textChanged, this, [this, countryField] {
    // Example: "Germany" shown with "many" selected gives 7 - 4 = 3 typed characters.
    mTypedLength = static_cast<int>(countryField->text().size() - countryField->selectedText().size());
  });
  connect(ibDialingFromCountry, &QComboBox::activated, this,
          [this](int index) { mModel->setCountryText(ibDialingFromCountry->itemText(index).toStdString()); });
  connect(ibSectionTabs, &QTabWidget::currentChanged, this, [this](int index) {
    // The index is -1 when there are no tabs; `mSyncing` keeps the tab chosen by `loadAll` from
    // being reported back to the model.
    if (!mSyncing && index >= 0) {
      mModel->selectTab(ibSectionTabs->widget(index)->objectName().toStdString());
    }
  });
  // `selectedRows()` lists rows whose every column is selected, which row selection ensures. The
  // Delete button follows the model's rule for the rows just reported.
  connect(ibActions->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, &m] {
    std::vector<unsigned> rows;
    for (const QModelIndex& index : ibActions->selectionModel()->selectedRows()) {
      rows.push_back(static_cast<unsigned>(index.row()));
    }
    m.setSelectedActionRows(std::move(rows));
    ibDeleteActionButton->setEnabled(m.enabled(PrefControl::DeleteAction));
  });
  connect(ibAddActionButton, &QPushButton::clicked, this, [this] { addAction(); });
  connect(ibDeleteActionButton, &QPushButton::clicked, this, [this] { deleteAction(); });
}

void PrefController::countryEdited(const QString& typed) {
  QLineEdit* field = ibDialingFromCountry->lineEdit();
  // Only a character added at the end completes; deleting never does, or the completion could not be undone.
  const bool grew = typed.size() > mTypedLength && field->cursorPosition() == typed.size();
  std::string shown = typed.toStdString();
  if (grew) {
    std::size_t index = 0;
    // The model returns the completed name and its index in the item list; an empty result means
    // nothing matched.
    const std::string completed = mModel->completedCountry(shown, &index);
    if (!completed.empty()) {
      mSyncing = true;
      // Selecting the item first keeps the box's current index on the completed country and
      // scrolls the open list to it.
      ibDialingFromCountry->setCurrentIndex(static_cast<int>(index));
      if (QAbstractItemView* list = ibDialingFromCountry->view()) {
        list->scrollTo(ibDialingFromCountry->model()->index(static_cast<int>(index), 0),
                       QAbstractItemView::PositionAtTop);
      }
      field->setText(q(completed));
      // Example: typed "Ge" completed to "Germany" selects from 2 with length 5, so the next
      // keystroke replaces the suggested tail.
      field->setSelection(static_cast<int>(typed.size()), static_cast<int>(q(completed).size() - typed.size()));
      // `setText` fires `textChanged` before the selection exists, which counts the whole name as
      // typed; this puts the count back to the typed part.
      mTypedLength = static_cast<int>(typed.size());
      mSyncing = false;
      // The model receives the completed name when there is one, otherwise the text exactly as
      // typed.
      shown = completed;
    }
  }
  mModel->setCountryText(shown);
}

void PrefController::prepareWindow(const std::optional<std::string>& tab, POPRef pop) {
  // Cleared on every opening, so `done()` reports Accepted only if OK ran during this showing.
  mSaved = false;
  const QByteArray frame = QSettings().value("Preferences").toByteArray();
  if (frame.isEmpty() || !restoreGeometry(frame)) {
    // No saved frame, or one `restoreGeometry` rejects, gives the default size.
    resize(560, 460);
  }
  ibActions->horizontalHeader()->restoreState(QSettings().value("Actions").toByteArray());
  // Geometry and column widths are restored before the model is prepared, so the window has its
  // size before the controls are filled.
  mModel->prepare(tab, std::move(pop));
}

void PrefController::onChange(PrefChange change) {
  // Each kind of change reloads only its own controls; Preview rewrites just the dial string.
  switch (change) {
    case PrefChange::All:
      loadAll();
      break;
    case PrefChange::Location:
      loadLocation();
      break;
    case PrefChange::Preview:
      ibDialString->setText(q(mModel->dialStringPreview()));
      break;
    case PrefChange::Actions:
      loadActions();
      break;
  }
}

void PrefController::loadAll() {
  const PrefModel& m = *mModel;
  mSyncing = true;
  // The tab whose object name matches the model's selected identifier becomes current; if none
  // matches, the current tab stays.
  for (int i = 0; i < ibSectionTabs->count(); ++i) {
    if (ibSectionTabs->widget(i)->objectName().toStdString() == m.selectedTab()) {
      ibSectionTabs->setCurrentIndex(i);
    }
  }
  ibHideDomain->setVisible(m.domainShown());
  ibHideAdmin->setVisible(m.projectCodeShown());

  auto choice = [&m](QComboBox* box, const PrefChoice& c, PrefControl control) {
    // Items are replaced before the selection is set, since `setItems` clears the index; the
    // control is enabled only if the model allows it.
    setItems(box, c.items);
    box->setCurrentIndex(c.selected);
    box->setEnabled(m.enabled(control));
  };
  auto check = [&m](QCheckBox* box, bool on, PrefControl control) {
    box->setChecked(on);
    box->setEnabled(m.enabled(control));
  };
  ibUserName->setText(q(m.userName()));
  ibPassword->setText(q(m.password()));
  setItems(ibDomain, m.domainItems());
  // The edit text is set after the items, because `setItems` empties it.
  ibDomain->setEditText(q(m.domain()));
  ibDomain->setEnabled(m.enabled(PrefControl::Domain));
  check(ibSavePassword, m.savePassword(), PrefControl::SavePassword);
  choice(ibProjectCode, m.projectCode(), PrefControl::ProjectCode);
  check(ibAutoUpdatePhonebook, m.autoUpdatePhonebook(), PrefControl::AutoUpdatePhonebook);
  check(ibHotspotLogin, m.hotspotLogin(), PrefControl::HotspotLogin);
  check(ibStartBrowser, m.startBrowser(), PrefControl::StartBrowser);
  choice(ibModem, m.modem(), PrefControl::Modem);
  choice(ibScript, m.script(), PrefControl::Script);
  choice(ibRedialAttempts, m.redialAttempts(), PrefControl::RedialAttempts);
  choice(ibDialTimeout, m.dialTimeout(), PrefControl::DialTimeout);
  check(ibSmartRedial, m.smartRedial(), PrefControl::SmartRedial);
  check(ibWaitToDial, m.waitToDial(), PrefControl::WaitToDial);
  ibOutsideAccess->setText(q(m.outsideAccess()));
  ibDisableCallWaiting->setEditText(q(m.callWaiting()));
  ibDialUsing->setCurrentIndex(m.dialUsing());
  // The country items are loaded before `loadLocation` sets the edit text, which `setItems` would
  // otherwise wipe.
  setItems(ibDialingFromCountry, m.countryNames());
  // The flag drops here because `loadLocation` raises and restores its own.
  mSyncing = false;
  loadLocation();
  loadActions();
  ibDialString->setText(q(m.dialStringPreview()));
}

void PrefController::loadLocation() {
  const PrefModel& m = *mModel;
  // The previous value is restored rather than cleared, so a call from inside a guarded load
  // doesn't end that guard early.
  const bool was = mSyncing;
  mSyncing = true;
  ibLocationSameAsPOP->setChecked(m.follow());
  // No item stays selected; the country text is then set as free text and need not match any item.
  ibDialingFromCountry->setCurrentIndex(-1);
  ibDialingFromCountry->setEditText(q(m.countryText()));
  ibDialingFromCountry->setEnabled(m.enabled(PrefControl::DialingFromCountry));
  ibDialingFromAreaCode->setText(q(m.areaCodeText()));
  ibDialingFromAreaCode->setEnabled(m.enabled(PrefControl::DialingFromAreaCode));
  ibAreaCodeRule->setCurrentIndex(m.areaCodeRule());
  ibAreaCodeRule->setEnabled(m.enabled(PrefControl::AreaCodeRule));
  mSyncing = was;
}

void PrefController::loadActions() {
  // The reset makes the table query the action list again; the selection is cleared and both
  // buttons follow the model's rules.
  mActionsModel->reload();
  ibActions->clearSelection();
  ibAddActionButton->setEnabled(mModel->enabled(PrefControl::AddAction));
  ibDeleteActionButton->setEnabled(mModel->enabled(PrefControl::DeleteAction));
}

QFileDialog* PrefController::applicationChooser() const {
  auto* chooser = findChild<QFileDialog*>("applicationChooser");
  // The chooser deletes itself after closing, so a closed one may still be found before deletion;
  // only a visible chooser is returned.
  return chooser && chooser->isVisible() ? chooser : nullptr;
}

void PrefController::addAction() {
  auto* chooser = new QFileDialog(this, tr("Choose an application"), q(ApplicationChooser::applicationsFolder()));
  chooser->setObjectName("applicationChooser");
  // Each call makes a new dialog that deletes itself on close.
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setOption(QFileDialog::DontUseNativeDialog);  // the filter below needs Qt's own dialog
  chooser->setFileMode(QFileDialog::ExistingFile);
  // The filter is parented to the chooser and goes with it.
  chooser->setProxyModel(new ApplicationFilter(chooser));
  chooser->setWindowModality(Qt::WindowModal);
  connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
    // The chosen path is checked again, so a file the filter would hide is still refused.
    if (ApplicationChooser::acceptsFile(path.toStdString())) {
      mModel->addAction(path.toStdString());
    }
  });
  // `open()` returns at once; the action is added later from `fileSelected`.
  chooser->open();
}

void PrefController::deleteAction() {
  // The model deletes the rows last reported through `setSelectedActionRows`.
  mModel->deleteAction();
}

void PrefController::okay() {
  mModel->okay();
  // Set before `accept()`, because `accept()` calls `done()`, which reads it.
  mSaved = true;
  accept();
}

void PrefController::cancel() {
  mModel->cancel();
  reject();
}

// OK, Cancel, Escape and closing the window all end here, so the frame and column layout are saved
// each time; once OK has run the result is Accepted whatever was passed in.
void PrefController::done(int result) {
  QSettings().setValue("Preferences", saveGeometry());
  QSettings().setValue("Actions", ibActions->horizontalHeader()->saveState());
  QDialog::done(mSaved ? QDialog::Accepted : result);
}

void PrefController::help() {
  openHelpPage("PrefWindowHelpPage", "PrefWindowHelpAnchor", this);
}

PrefController* PrefController::sharedPrefController(PreferencesOwner& owner) {
  // One controller per parent, found by object name among direct children only; the first call
  // creates it.
  if (auto* existing =
          owner.preferencesParent().findChild<PrefController*>("preferencesWindow", Qt::FindDirectChildrenOnly)) {
    return existing;
  }
  PrefModel::Options options;
  options.center = NotificationCenter::defaultCenter();
  if (owner.masterPhoneBook()) {
    // Without a master phonebook the model starts with no country names.
    options.countryNames = owner.masterPhoneBook()->countryNames();
  }
  auto* controller = new PrefController(std::move(options), &owner.preferencesParent());
  // The window flag makes it a top-level window while it stays a child of the owner, which keeps
  // `findChild` able to reach it.
  controller->setWindowFlag(Qt::Window);
  // The callback reads the owner's current list each time, so the preview follows whichever list
  // is current.
  controller->followSelection([&owner]() -> POPRef {
    auto list = owner.currentList();
    return list ? list->firstSelectedPOP() : nullptr;
  });
  return controller;
}

void openPreferences(PreferencesOwner& window, const std::optional<std::string>& tab, POPRef pop) {
  PrefController* controller = PrefController::sharedPrefController(window);
  // An open window is only brought to the front; the requested tab and POP are ignored.
  if (controller->isVisible()) {
    controller->raise();
    return;
  }
  // The phonebook may have been replaced by an update since the window was made.
  if (window.masterPhoneBook()) {
    // The country names are taken again on each opening.
    controller->model().setCountryNames(window.masterPhoneBook()->countryNames());
  }
  controller->prepareWindow(tab, std::move(pop));
  // `open()` shows the window without blocking; the constructor made it application modal.
  controller->open();
}

void addPreferencesCommand(PreferencesOwner& window, QMenu* menu) {
  QAction* action = menu->addAction(QObject::tr("&Preferences..."));
  action->setObjectName("preferencesAction");
  // `PreferencesRole` lets Qt move the item to the application menu on platforms that have one.
  action->setMenuRole(QAction::PreferencesRole);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));  // on every desktop, whatever its key scheme
  action->setShortcutContext(Qt::ApplicationShortcut);
  // The action is added to the parent window too, so the shortcut also works while the menu bar is
  // not in use.
  window.preferencesParent().addAction(action);  // the shortcut works while the menu bar is not in use
  QObject::connect(action, &QAction::triggered, &window.preferencesParent(), [&window] {
    auto list = window.currentList();
    // No tab is given, so the model chooses which tab to show.
    openPreferences(window, std::nullopt, list ? list->firstSelectedPOP() : nullptr);
  });
  menu->addSeparator();
}

void addDialSettingsCommand(PreferencesOwner& window, PopListView* view) {
  auto* action = new QAction(QObject::tr("Dial Settings..."), view->listView());
  action->setObjectName("dialSettingsAction");
  // `ActionsContextMenu` makes the table's context menu list its actions, this one among them.
  view->listView()->setContextMenuPolicy(Qt::ActionsContextMenu);
  view->listView()->addAction(action);
  // The connection lives as long as the preferences parent, which can outlive the view, so the
  // list is held weakly; once it is gone the window opens with no POP.
  std::weak_ptr<ListDataHandler> weak = view->list();
  QObject::connect(action, &QAction::triggered, &window.preferencesParent(), [&window, weak] {
    auto list = weak.lock();
    openPreferences(window, std::string(kPrefTabDialSettings), list ? list->firstSelectedPOP() : nullptr);
  });
}

}  // namespace zavro
