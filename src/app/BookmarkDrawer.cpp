// The bookmark drawer, the bookmarks menu and the bookmark settings window, bound to the engine's models.
#include "app/BookmarkDrawer.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "app/Formatters.h"
#include "app/QtStrings.h"
#include "app/TableSelection.h"
#include "common/StringTable.h"

namespace zavro {

namespace {

// Three arcs over a dot: the wireless mark where the icon theme has none.
QIcon paintedWirelessIcon() {
  QPixmap pixmap(24, 24);
  // A new QPixmap's pixels are undefined, so it is cleared to transparent before anything is
  // drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The ink comes from the application palette's text colour, so the mark follows a light or dark
  // theme.
  const QColor ink = QApplication::palette().color(QPalette::Text);
  painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
  // Qt arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock, so each
  // arc runs from 45° to 135°, the upper quarter. All arcs are centred on (12, 18): for r = 12 the
  // rectangle is (0, 6, 24, 24), and the outermost arc peaks at y = 6.
  for (int r : {4, 8, 12}) {
    painter.drawArc(QRectF(12 - r, 18 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
  }
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(12, 18), 1.5, 1.5);
  return QIcon(pixmap);
}

// The Modem case and any value not listed fall through to the modem icon at the end. Ethernet and
// Modem fall back to a standard style icon when the theme has none.
QIcon typeIcon(Bookmarks::TypeImage image) {
  QStyle* style = QApplication::style();
  switch (image) {
    case Bookmarks::TypeImage::AirPort:
      // Checking hasThemeIcon first means the painted fallback is built only when the theme lacks
      // the icon.
      return QIcon::hasThemeIcon("network-wireless") ? QIcon::fromTheme("network-wireless") : paintedWirelessIcon();
    case Bookmarks::TypeImage::Ethernet:
      return QIcon::fromTheme("network-wired", style->standardIcon(QStyle::SP_DriveNetIcon));
    case Bookmarks::TypeImage::Modem:
      break;
  }
  return QIcon::fromTheme("modem", style->standardIcon(QStyle::SP_ComputerIcon));
}

}  // namespace

// --- Table ---

int BookmarkTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children, so only the root reports the bookmarks' row
  // count.
  return parent.isValid() ? 0 : static_cast<int>(mBookmarks.numberOfRows());
}

int BookmarkTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant BookmarkTableModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or a row whose bookmark is null, yields an empty QVariant for every role.
  const BookmarkRef bookmark = index.isValid() ? mBookmarks.nameValue(static_cast<unsigned>(index.row())) : nullptr;
  if (!bookmark) {
    return {};
  }
  switch (index.column()) {
    case TypeColumn:
      if (role == Qt::DecorationRole) {
        return typeIcon(mBookmarks.typeImage(static_cast<unsigned>(index.row())));
      }
      if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        // The tooltip and accessible text take the connection-type text from a settings controller
        // built for this bookmark.
        return q(BookmarkSettingsController(bookmark, {}).fields().connectionType);
      }
      return {};
    case NameColumn:
      // The cell shows and edits the bookmark's userName(), while its second line and tooltip show
      // name().
      if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return q(bookmark->userName());
      }
      if (role == SecondLineRole || role == Qt::ToolTipRole) {
        return q(bookmark->name());
      }
      return {};
    case InfoColumn:
      if (role == Qt::DecorationRole) {
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
      }
      if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        return tr("Bookmark settings");
      }
      return {};
    default:
      return {};
  }
}

QVariant BookmarkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  // QT_TR_NOOP only marks the titles for translation; tr() translates them when asked. A section
  // outside 0–2 gets an empty value.
  static const char* const kTitles[] = {QT_TR_NOOP("Type"), QT_TR_NOOP("Name"), QT_TR_NOOP("Info")};
  return section >= 0 && section < 3 ? QVariant(tr(kTitles[section])) : QVariant();
}

Qt::ItemFlags BookmarkTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the name column is editable; the type and info cells keep the base flags.
  if (index.isValid() && index.column() == NameColumn) {
    f |= Qt::ItemIsEditable;
  }
  return f;
}

bool BookmarkTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != NameColumn || role != Qt::EditRole) {
    return false;
  }
  const auto row = static_cast<unsigned>(index.row());
  const BookmarkRef current = mBookmarks.nameValue(row);
  const std::string name = value.toString().toStdString();
  // A missing bookmark or an unchanged name returns false and writes nothing back to the list.
  if (!current || name == current->userName()) {
    return false;
  }
  // The rename goes onto a copy, which setNameValue then stores in the list in place of the old
  // entry.
  BookmarkRef edited = current->copy();
  edited->setUserName(name);
  mBookmarks.setNameValue(row, edited);
  return true;
}

void BookmarkTableModel::reload() {
  // The same rows (a rename, new settings): an open name editor stays; a reset would take it away under
  // the view's feet.
  const int rows = rowCount();
  // mRows starts at -1, so the first reload always resets. With 3 rows before and after,
  // dataChanged covers (0,0)–(2,2); going from 3 rows to 4 resets the model.
  if (rows == mRows) {
    if (rows > 0) {
      emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    }
    return;
  }
  beginResetModel();
  mRows = rows;
  endResetModel();
}

// --- Two-line name cell ---

void BookmarkCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The text is cleared so the style draws only the background, selection and focus; the two text
  // lines are drawn by hand below.
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

  // The area is inset 4 px at each side and 1 px at top and bottom. The upper half gets the
  // rounded-down share, the lower half the rest: a 37 px area splits 18/19.
  const QRect area = option.rect.adjusted(4, 1, -4, -1);
  const QRect upper(area.left(), area.top(), area.width(), area.height() / 2);
  const QRect lower(area.left(), area.top() + area.height() / 2, area.width(), area.height() - area.height() / 2);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;

  // save() and restore() bracket the font and pen changes, so the painter goes back to the view
  // unchanged.
  painter->save();
  QFont nameFont = option.font;
  painter->setFont(nameFont);
  painter->setPen(option.palette.color(textRole));
  const QString name = index.data(Qt::DisplayRole).toString();
  painter->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, upper.width()));
  QFont lineFont = option.font;
  // The second line is 85% of the cell font, but never below 6 pt: 10 pt becomes 8.5 pt. A font
  // sized in pixels reports pointSizeF() as -1, which also yields 6.
  lineFont.setPointSizeF(std::max(6.0, lineFont.pointSizeF() * 0.85));
  painter->setFont(lineFont);
  QColor dim = option.palette.color(textRole);
  // Only unselected rows are dimmed; on a selected row the second line keeps the full
  // highlighted-text colour for contrast.
  if (!selected) {
    dim.setAlphaF(0.65F);
  }
  painter->setPen(dim);
  const QString second = index.data(BookmarkTableModel::SecondLineRole).toString();
  painter->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(lineFont).elidedText(second, Qt::ElideRight, lower.width()));
  painter->restore();
}

QSize BookmarkCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QFontMetrics metrics(option.font);
  // Both lines are measured in the full cell font, so the width hint is never narrower than the
  // smaller second line as drawn. The +8 matches the 4 px inset on each side in paint().
  const int width = std::max(metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
                             metrics.horizontalAdvance(index.data(BookmarkTableModel::SecondLineRole).toString()));
  return {width + 8, metrics.height() * 2 + 6};
}

// The editor keeps the cell's left, top and width and takes half its height plus 2 px, so the
// second line stays visible while the name is edited.
void BookmarkCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
  // Only the name is edited: the editor covers the upper half.
  editor->setGeometry(option.rect.left(), option.rect.top(), option.rect.width(), option.rect.height() / 2 + 2);
}

// --- Settings window ---

QStringList BookmarkSettingsWindow::areaCodeRuleTitles() {
  // The list position is the field's areaCodeRule value: the constructor selects it by index and
  // readFields() reads the index back.
  return {tr("As the dialing rules say"), tr("Area code + number"), tr("1 + area code + number")};
}

BookmarkSettingsWindow::BookmarkSettingsWindow(BookmarkRef bookmark, std::shared_ptr<NotificationCenter> center,
                                               QWidget* parent)
    : QDialog(parent),
      mController(BookmarkSettingsController::controllerWithBookmark(std::move(bookmark), {std::move(center)})) {
  // With WA_DeleteOnClose the window deletes itself once closed, which is why the drawer holds it
  // only through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("bookmarkSettingsWindow");
  setAccessibleName(q(mController->windowName()));
  setWindowTitle(tr("Bookmark Settings"));
  const BookmarkSettingsFields& f = mController->fields();
  auto* form = new QFormLayout;
  // Read-only values are shown as labels whose text can be selected but not edited.
  auto label = [this](const char* name, const std::string& text) {
    auto* l = new QLabel(q(text), this);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  mName = new QLineEdit(q(f.name), this);
  mName->setObjectName("nameField");
  form->addRow(tr("Name:"), mName);
  form->addRow(tr("Location:"), label("locationField", f.location));
  form->addRow(tr("Connection type:"), label("connectionTypeField", f.connectionType));

  // A broadband bookmark shows only name, location and connection type. The dial fields below are
  // created only otherwise, and readFields() tells the two apart by whether mOutsideLine is null.
  if (!mController->isBroadbandWindow()) {
    form->addRow(tr("Phone:"), label("phoneField", f.phone));
    mOutsideLine = new QLineEdit(q(f.outsideLine), this);
    mOutsideLine->setObjectName("outsideLineField");
    setupPhoneNumberFormatterForControl(mOutsideLine);
    form->addRow(tr("Outside line:"), mOutsideLine);
    mCallWaiting = new QComboBox(this);
    mCallWaiting->setObjectName("callWaitingBox");
    mCallWaiting->setEditable(true);
    // The box is editable, so a code other than the three presets can be typed in.
    mCallWaiting->addItems({"*70,", "70#,", "1170,"});
    mCallWaiting->setCurrentText(q(f.callWaiting));
    form->addRow(tr("Disable call waiting:"), mCallWaiting);

    auto* dialUsing = new QWidget(this);
    dialUsing->setObjectName("dialUsingField");
    auto* dialRow = new QHBoxLayout(dialUsing);
    dialRow->setContentsMargins(0, 0, 0, 0);
    mDialUsing = new QButtonGroup(dialUsing);
    auto* tone = new QRadioButton(tr("Tone"), dialUsing);
    tone->setObjectName("toneButton");
    auto* pulse = new QRadioButton(tr("Pulse"), dialUsing);
    pulse->setObjectName("pulseButton");
    // The button ids are the stored dialUsing values: 1 checks Pulse, and any other value checks
    // Tone.
    mDialUsing->addButton(tone, 0);
    mDialUsing->addButton(pulse, 1);
    (f.dialUsing == 1 ? pulse : tone)->setChecked(true);
    dialRow->addWidget(tone);
    dialRow->addWidget(pulse);
    dialRow->addStretch(1);
    form->addRow(tr("Dial using:"), dialUsing);

    mFromCountry = new QComboBox(this);
    mFromCountry->setObjectName("fromCountryBox");
    mFromCountry->setEditable(true);
    // NoInsert keeps a typed name from being added to the list. The built-in completer is removed
    // because completeCountry() does the completing.
    mFromCountry->setInsertPolicy(QComboBox::NoInsert);
    mFromCountry->setCompleter(nullptr);  // completion is the model's
    for (const auto& name : mController->countryNames()) {
      mFromCountry->addItem(q(name));
    }
    mFromCountry->setCurrentText(q(f.fromCountry));
    // textEdited is emitted only for user typing, not for setText(), so completion runs on
    // keystrokes only.
    connect(mFromCountry->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { completeCountry(t); });
    form->addRow(tr("Dialing from:"), mFromCountry);

    mFromArea = new QLineEdit(q(f.fromAreaCode), this);
    mFromArea->setObjectName("fromAreaCode");
    setupDigitFormatterForControl(mFromArea);
    form->addRow(tr("Area code:"), mFromArea);

    mAreaCodeRule = new QComboBox(this);
    mAreaCodeRule->setObjectName("areaCodeRuleMenu");
    mAreaCodeRule->addItems(areaCodeRuleTitles());
    mAreaCodeRule->setCurrentIndex(f.areaCodeRule);
    form->addRow(tr("Local calls:"), mAreaCodeRule);
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void BookmarkSettingsWindow::completeCountry(const QString& typed) {
  // mCompleting stays true while the completed text is set, so a nested call cannot complete
  // again.
  if (mCompleting) {
    return;
  }
  const std::string completion = mController->completedString(typed.toStdString());
  // An empty completion means no match, and the text stays exactly as typed.
  if (completion.empty()) {
    return;
  }
  // The completion is shown with its untyped part selected, so the next keystroke replaces it.
  mCompleting = true;
  QLineEdit* edit = mFromCountry->lineEdit();
  const QString full = q(completion);
  edit->setText(full);
  // The completion is shown with its untyped tail selected. Typing "Ger" completed to "Germany"
  // selects 4 characters from position 3, so the next keystroke replaces the selected tail.
  edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(full.size() - typed.size()));
  mCompleting = false;
}

void BookmarkSettingsWindow::readFields() {
  BookmarkSettingsFields& f = mController->fields();
  f.name = mName->text().toStdString();
  if (mOutsideLine) {
    f.outsideLine = mOutsideLine->text().toStdString();
    f.callWaiting = mCallWaiting->currentText().toStdString();
    // checkedId() and currentIndex() are -1 when nothing is chosen; max turns that into 0, the
    // tone and the first rule.
    f.dialUsing = std::max(mDialUsing->checkedId(), 0);
    f.fromCountry = mFromCountry->currentText().toStdString();
    f.fromAreaCode = mFromArea->text().toStdString();
    f.areaCodeRule = std::max(mAreaCodeRule->currentIndex(), 0);
  }
}

// Every way out lands here, including closing the window, which counts as a reject.
void BookmarkSettingsWindow::done(int result) {
  if (result == QDialog::Accepted) {
    // The widgets are copied into the controller's fields before okay(), so the stored settings
    // include this window's edits.
    readFields();
    mController->okay();
  } else {
    mController->cancel();
  }
  QDialog::done(result);
}

// --- Drawer ---

BookmarkDrawer::BookmarkDrawer(std::shared_ptr<Bookmarks> bookmarks, std::shared_ptr<NotificationCenter> center,
                               QWidget* parent)
    : QDockWidget(tr("Bookmarks"), parent), mBookmarks(std::move(bookmarks)), mCenter(std::move(center)) {
  setObjectName("bookmarkDrawer");
  // The drawer can be closed and moved, but not floated.
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  auto* body = new QWidget(this);
  mTable = new QTableView(body);
  mTable->setObjectName("bookmarkTable");
  mTable->setAccessibleName(tr("Bookmarks"));
  mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  mTable->setSelectionMode(QAbstractItemView::SingleSelection);
  mTable->setShowGrid(false);
  mTable->verticalHeader()->hide();
  // Editing starts on double-click or the edit key, so a single click on the info column opens
  // settings without starting an editor.
  mTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  mModel = new BookmarkTableModel(*mBookmarks, this);
  mTable->setModel(mModel);
  mTable->setItemDelegateForColumn(BookmarkTableModel::NameColumn, new BookmarkCellDelegate(mTable));
  // The row height is two lines plus 8 px, room for the delegate's two-line name cell.
  mTable->verticalHeader()->setDefaultSectionSize(mTable->fontMetrics().height() * 2 + 8);
  mTable->horizontalHeader()->setSectionResizeMode(BookmarkTableModel::TypeColumn, QHeaderView::ResizeToContents);
  mTable->horizontalHeader()->setSectionResizeMode(BookmarkTableModel::NameColumn, QHeaderView::Stretch);
  mTable->horizontalHeader()->setSectionResizeMode(BookmarkTableModel::InfoColumn, QHeaderView::ResizeToContents);
  // TableSelection passes the view's selected rows to the bookmark list, which then reports the
  // selection back through the change handler.
  mSelection = new TableSelection(
      mTable, [this](std::vector<unsigned> rows) { mBookmarks->tableViewSelectionDidChange(std::move(rows)); });
  connect(mTable, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == BookmarkTableModel::InfoColumn) {
      openSettings(mBookmarks->infoClicked(static_cast<unsigned>(index.row())));
    }
  });

  // The info buttons of the rows answer the mouse; this one does the same for the selected bookmark from the
  // keyboard.
  mInfo = new QPushButton(tr("Settings..."), body);
  mInfo->setObjectName("bookmarkInfoButton");
  mInfo->setAccessibleName(tr("Bookmark settings"));
  // The Settings and Delete buttons start disabled; syncSelection() enables them once a bookmark
  // is selected.
  mInfo->setEnabled(false);
  connect(mInfo, &QPushButton::clicked, this, [this] {
    const auto rows = mBookmarks->selectedRows();
    if (!rows.empty()) {
      openSettings(mBookmarks->infoClicked(rows.front()));
    }
  });
  mDelete = new QPushButton(tr("Delete"), body);
  mDelete->setObjectName("bookmarkDeleteButton");
  mDelete->setAccessibleName(tr("Delete bookmark"));
  mDelete->setEnabled(false);
  // Only the list is told to remove the bookmark; the table and buttons update when its change
  // handler fires.
  connect(mDelete, &QPushButton::clicked, this, [this] { mBookmarks->removeSelectedBookmark(); });

  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(mTable, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(mInfo);
  row->addWidget(mDelete);
  layout->addLayout(row);
  body->setMinimumWidth(280);
  setWidget(body);

  // The handler captures this, so the destructor unregisters it. The reload that follows fills the
  // table for the first time, because mRows is still -1.
  mBookmarks->setChangeHandler([this](BookmarksChange kind) { onChange(kind); });
  mModel->reload();
}

BookmarkDrawer::~BookmarkDrawer() {
  mBookmarks->setChangeHandler(nullptr);
}

void BookmarkDrawer::onChange(BookmarksChange kind) {
  switch (kind) {
    case BookmarksChange::Content:
      mModel->reload();
      // After a content change the rows may have moved, so the selection is shown again from the
      // list's own selected rows.
      syncSelection();
      break;
    case BookmarksChange::Selection:
      syncSelection();
      break;
    case BookmarksChange::Menu:
      rebuildMenu();
      break;
  }
}

void BookmarkDrawer::syncSelection() {
  mSelection->show(mBookmarks->selectedRows());
  mDelete->setEnabled(mBookmarks->selectedBookmark() != nullptr);
  mInfo->setEnabled(mBookmarks->selectedBookmark() != nullptr);
}

void BookmarkDrawer::attachMenu(QMenu* menu, std::function<void(const BookmarkRef&)> connectTo) {
  mMenu = menu;
  mConnectTo = std::move(connectTo);
  // The separator is appended at the end of the menu; rebuildMenu() replaces every item after it.
  mMenuSeparator = menu->addSeparator();
  rebuildMenu();
}

void BookmarkDrawer::rebuildMenu() {
  if (mMenu && mMenuSeparator) {
    const QList<QAction*> actions = mMenu->actions();
    const auto separator = actions.indexOf(mMenuSeparator);
    // If the separator has been removed from the menu, indexOf gives -1 and the loop removes
    // nothing.
    for (qsizetype i = separator + 1; separator >= 0 && i < actions.size(); ++i) {
      mMenu->removeAction(actions[i]);
      // deleteLater, rather than delete, lets an action whose trigger started this rebuild finish
      // first.
      actions[i]->deleteLater();
    }
    const auto& items = mBookmarks->bookmarksMenu();
    // Items up to and including the first one tagged -1 are skipped; if none has that tag, every
    // item is added. For [A, tag -1, B, C], only B and C are added.
    auto first = std::find_if(items.begin(), items.end(), [](const BookmarkMenuItem& i) { return i.tag == -1; });
    for (auto it = first == items.end() ? first : first + 1; it != items.end(); ++it) {
      // A menu takes "&" for a mnemonic: doubled, it shows as itself.
      QAction* action = mMenu->addAction(q(it->title).replace('&', "&&"));
      action->setObjectName("bookmarkItem");
      const BookmarkRef bookmark = it->bookmark;
      connect(action, &QAction::triggered, this, [this, bookmark] {
        if (mConnectTo) {
          mConnectTo(bookmark);
        }
      });
    }
  }
  // The listeners run on every rebuild, even when no menu has been attached.
  for (const auto& listener : mMenuListeners) {
    listener();
  }
}

BookmarkSettingsWindow* BookmarkDrawer::openSettings(const BookmarkRef& bookmark) {
  if (!bookmark) {
    return nullptr;
  }
  // Each call opens a new window parented to the top-level window. mSettings tracks only the
  // latest one and becomes null once that window deletes itself.
  mSettings = new BookmarkSettingsWindow(bookmark, mCenter, window());
  mSettings->show();
  // show() leaves the window non-modal; raise() brings it in front if it was already covered.
  mSettings->raise();
  return mSettings;
}

}  // namespace zavro
