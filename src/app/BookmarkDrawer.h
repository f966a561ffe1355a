// The bookmark drawer of the main window (the bookmark table with its two-line names and info buttons), the
// bookmarks menu, and the settings window of one bookmark.
#pragma once

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

#include "engine/BookmarkSettingsController.h"
#include "engine/Bookmarks.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace zavro {

class TableSelection;

// Columns "Type", "Name" and "Info". The name cell gives the bookmark's name for display and editing, and its
// second line under Qt::UserRole.
class BookmarkTableModel final : public QAbstractTableModel {
  Q_DECLARE_TR_FUNCTIONS(BookmarkTableModel)

 public:
  enum Column { TypeColumn, NameColumn, InfoColumn };
  static constexpr int SecondLineRole = Qt::UserRole;

  explicit BookmarkTableModel(Bookmarks& bookmarks, QObject* parent = nullptr)
      : QAbstractTableModel(parent), mBookmarks(bookmarks) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A new name: the edited copy of the bookmark goes back to the list.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void reload();

 private:
  Bookmarks& mBookmarks;
  int mRows = -1;
};

// Draws a bookmark in two lines: the name (the editable part) in the upper half, the second line in a
// smaller, dimmer font beneath. Neither wraps; long texts are elided.
class BookmarkCellDelegate final : public QStyledItemDelegate {
  Q_DECLARE_TR_FUNCTIONS(BookmarkCellDelegate)

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

// The settings window of one bookmark ("BookmarkDialSettings" or "BookmarkBBSettings"): OK stores the edits,
// Cancel or closing the window drops them. Deletes itself when closed.
class BookmarkSettingsWindow final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(BookmarkSettingsWindow)

 public:
  BookmarkSettingsWindow(BookmarkRef bookmark, std::shared_ptr<NotificationCenter> center, QWidget* parent = nullptr);
  const BookmarkSettingsController& controller() const { return *mController; }

  // The names of the local-call formats, in the order of their "CallType" values.
  static QStringList areaCodeRuleTitles();

 protected:
  void done(int result) override;

 private:
  void readFields();
  void completeCountry(const QString& typed);

  std::unique_ptr<BookmarkSettingsController> mController;
  QLineEdit* mName = nullptr;
  QLineEdit* mOutsideLine = nullptr;
  QComboBox* mCallWaiting = nullptr;
  QButtonGroup* mDialUsing = nullptr;
  QComboBox* mFromCountry = nullptr;
  QLineEdit* mFromArea = nullptr;
  QComboBox* mAreaCodeRule = nullptr;
  bool mCompleting = false;
};

// The drawer: the bookmark table and its delete button, bound to the engine's bookmark list. It also keeps
// the bookmarks menu's items after its separator in step with the list.
class BookmarkDrawer final : public QDockWidget {
  Q_DECLARE_TR_FUNCTIONS(BookmarkDrawer)

 public:
  BookmarkDrawer(std::shared_ptr<Bookmarks> bookmarks, std::shared_ptr<NotificationCenter> center,
                 QWidget* parent = nullptr);
  ~BookmarkDrawer() override;

  const std::shared_ptr<Bookmarks>& bookmarks() const { return mBookmarks; }
  QTableView* table() const { return mTable; }
  BookmarkTableModel* model() const { return mModel; }

  // The menu whose items after its last separator are the bookmarks; each connects through `connectTo`.
  void attachMenu(QMenu* menu, std::function<void(const BookmarkRef&)> connectTo);
  // Further menus that list the bookmarks the same way (the tray's).
  void addMenuListener(std::function<void()> listener) { mMenuListeners.push_back(std::move(listener)); }
  // Opens the settings window of a bookmark.
  BookmarkSettingsWindow* openSettings(const BookmarkRef& bookmark);
  BookmarkSettingsWindow* settingsWindow() const { return mSettings; }

 private:
  void onChange(BookmarksChange kind);
  void syncSelection();
  void rebuildMenu();

  std::shared_ptr<Bookmarks> mBookmarks;
  std::shared_ptr<NotificationCenter> mCenter;
  BookmarkTableModel* mModel = nullptr;
  QTableView* mTable = nullptr;
  QPushButton* mDelete = nullptr;
  QPushButton* mInfo = nullptr;
  QPointer<QMenu> mMenu;
  QAction* mMenuSeparator = nullptr;
  std::function<void(const BookmarkRef&)> mConnectTo;
  std::vector<std::function<void()>> mMenuListeners;
  QPointer<BookmarkSettingsWindow> mSettings;
  TableSelection* mSelection = nullptr;
};

}  // namespace zavro
