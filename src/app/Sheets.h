// The sheets over the main window: the status view, the login sheet and the update progress sheet.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zavro {

// What the main window shows instead of its lists while a connection is made or up.
class StatusWindowController final : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(StatusWindowController)

 public:
  explicit StatusWindowController(QWidget* parent = nullptr);

  void setConnectName(const QString& name);
  void setStatus(const QString& text);
  void setConnectTime(std::uint32_t seconds, bool connected);
  void setCanRedial(bool on);
  void setCanDialAnother(bool on);
  void setCanCancel(bool on);
  void setCancelButtonTitle(const QString& title);
  // As new, for the next attempt: nothing of the previous attempt's name, status and time remains.
  void reset();
  // "%.2ld:%2.2ld:%2.2ld" of hours, minutes and seconds.
  static QString formatConnectTime(std::uint32_t seconds);

  // The three buttons' actions (set by the main window).
  std::function<void()> onCancel, onRedial, onDialAnother;

 private:
  void disableButtons();

  QLabel* mConnectToTitle;
  QLabel* mConnectTo;
  QLabel* mStatus;
  QLabel* mTimeTitle;
  QLabel* mTime;
  QPushButton* mCancel;
  QPushButton* mRedial;
  QPushButton* mDialAnother;
  QString mConnectingTitle, mConnectedTitle;
};

// Asks for the user name, domain and password and stores them in the user preferences.
class LoginWindowController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(LoginWindowController)

 public:
  // `place` is where the login is for: the site or city of the POP about to be dialled ("" when none).
  explicit LoginWindowController(QWidget* parent = nullptr, QString place = {});
  bool didCancel() const { return mUserCanceled; }
  void enableButtons();
  void okay();
  void cancel();

 private:
  // What the login is for: the place and the domain chosen.
  void updateTarget();

  QString mPlace;
  QLabel* mTarget;
  QLineEdit* mName;
  QLineEdit* mPassword;
  QComboBox* mDomain;
  QCheckBox* mSavePassword;
  QPushButton* mContinue;
  QPushButton* mCancel;
  QWidget* mDomainRow;
  bool mDomainHidden = false;
  bool mUserCanceled = false;
};

class UpdateControl;

// The update progress sheet: status text, progress bar in bytes, and a cancel button.
class UpdateWindowController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(UpdateWindowController)

 public:
  UpdateWindowController(UpdateControl* updater, QWidget* parent);
  void setProgressMin(unsigned value);
  void setProgressMax(unsigned value);
  void incrementProgressBy(unsigned bytes);
  void setStatusString(const QString& text);
  void enableCancelButton();
  void disableCancelButton();
  bool didUserCancel() const { return mDidCancel; }
  void cancel();
  // The run has ended without doing what was asked: the sheet keeps its last text, adds `ending` and offers
  // Close in place of Cancel.
  void finish(const QString& ending);
  bool isFinished() const { return mFinished; }
  // Escape and the window's close button are Cancel while it can be pressed, and nothing else: the sheet
  // cannot be dismissed while the update runs (only the main window hides it at the end).
  void reject() override;

 private:
  UpdateControl* mUpdater;
  QLabel* mStatus;
  QProgressBar* mProgress;
  QPushButton* mCancel;
  // The bar counts bytes; kept here in 64 bits and shown scaled so totals over 2 GB fit its int range.
  unsigned long long mMin = 0, mMax = 0, mValue = 0;
  void showProgress();
  void growToFitText();
  bool mDidCancel = false;
  bool mFinished = false;
};

}  // namespace zavro
