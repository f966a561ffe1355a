// The sheets over the main window: the status view, the login sheet and the update progress sheet.
#include "app/Sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "common/StringTable.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "update/UpdaterStatusProtocol.h"

namespace zavro {

namespace {

// string-table-lookup: text *
QString text(const char* key, const char* def, const char* table) {
  // Looks `key` up in the string table `table`, falling back to `def`.
  return QString::fromStdString(localizedString(key, def, table));
}

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setObjectName(name);
  // The accessible name starts as the title; setCancelButtonTitle keeps the two in step when the
  // title changes.
  b->setAccessibleName(title);
  return b;
}

// No accessible name of its own: a label's text is its name, so a screen reader hears each change of it.
QLabel* label(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

// --- Status view ---

StatusWindowController::StatusWindowController(QWidget* parent) : QWidget(parent) {
  setObjectName("statusView");
  // Both time titles are looked up once in the "Status" table; setConnectTime and reset swap
  // between them.
  mConnectingTitle = text("Connecting time:", "Connecting time:", "Status");
  mConnectedTitle = text("Connect time:", "Connect time:", "Status");
  auto* form = new QFormLayout;
  mConnectTo = label("connectToField", this);
  mStatus = label("statusField", this);
  mTimeTitle = label("connectTimeTitle", this);
  mTime = label("connectTimeField", this);
  mTimeTitle->setText(mConnectedTitle);
  mConnectToTitle = new QLabel(tr("Connecting to:"), this);
  mConnectToTitle->setObjectName("connectToTitle");
  mConnectToTitle->setBuddy(mConnectTo);
  form->addRow(mConnectToTitle, mConnectTo);
  form->addRow(tr("Status:"), mStatus);
  form->addRow(mTimeTitle, mTime);
  mCancel = button(text("Cancel", "Cancel", "Localizable"), "cancelButton", this);
  mRedial = button(tr("Redial"), "redialButton", this);
  mDialAnother = button(tr("Dial Another"), "dialAnotherButton", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(mRedial);
  buttons->addWidget(mDialAnother);
  buttons->addWidget(mCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(buttons);
  // Each button first disables all three, so a second click cannot repeat a request before the
  // owner re-enables the buttons. The callbacks are optional.
  connect(mCancel, &QPushButton::clicked, this, [this] {
    disableButtons();
    if (onCancel) {
      onCancel();
    }
  });
  connect(mRedial, &QPushButton::clicked, this, [this] {
    disableButtons();
    if (onRedial) {
      onRedial();
    }
  });
  connect(mDialAnother, &QPushButton::clicked, this, [this] {
    disableButtons();
    if (onDialAnother) {
      onDialAnother();
    }
  });
  // At first only Cancel is live; the owner enables Redial and Dial Another when they apply.
  mRedial->setEnabled(false);
  mDialAnother->setEnabled(false);
}

void StatusWindowController::disableButtons() {
  mCancel->setEnabled(false);
  mRedial->setEnabled(false);
  mDialAnother->setEnabled(false);
}

void StatusWindowController::setConnectName(const QString& name) {
  mConnectTo->setText(name);
}
void StatusWindowController::setStatus(const QString& t) {
  mStatus->setText(t);
}

// Hours, minutes and seconds of `seconds`, at least two digits each: 3725 gives "01:02:05". Hours
// have no upper bound, so 360000 gives "100:00:00".
QString StatusWindowController::formatConnectTime(std::uint32_t seconds) {
  char out[48];
  std::snprintf(out, sizeof out, "%.2ld:%2.2ld:%2.2ld", static_cast<long>(seconds / 3600),
                static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60));
  return QString::fromLatin1(out);
}

void StatusWindowController::setConnectTime(std::uint32_t seconds, bool connected) {
  // The "connected" flag switches both titles at once, from the connecting wording to the
  // connected one.
  mTimeTitle->setText(connected ? mConnectedTitle : mConnectingTitle);
  mConnectToTitle->setText(connected ? tr("Connected to:") : tr("Connecting to:"));
  mTime->setText(formatConnectTime(seconds));
}

// Puts the view back as built: empty fields, connecting titles, and only Cancel enabled.
void StatusWindowController::reset() {
  mConnectTo->clear();
  mStatus->clear();
  mTime->clear();
  mTimeTitle->setText(mConnectedTitle);
  mConnectToTitle->setText(tr("Connecting to:"));
  mRedial->setEnabled(false);
  mDialAnother->setEnabled(false);
  mCancel->setEnabled(true);
}

void StatusWindowController::setCanRedial(bool on) {
  mRedial->setEnabled(on);
}
void StatusWindowController::setCanDialAnother(bool on) {
  mDialAnother->setEnabled(on);
}
void StatusWindowController::setCanCancel(bool on) {
  mCancel->setEnabled(on);
}
void StatusWindowController::setCancelButtonTitle(const QString& title) {
  mCancel->setText(title);
  mCancel->setAccessibleName(title);
}

// --- Login sheet ---

LoginWindowController::LoginWindowController(QWidget* parent, QString place)
    : QDialog(parent), mPlace(std::move(place)) {
  setObjectName("loginWindow");
  setWindowTitle(tr("Login"));
  // Window-modal: it blocks only the window it is over, not the whole application.
  setWindowModality(Qt::WindowModal);
  auto user = UserPrefs::userPrefs();
  auto admin = AdminPrefs::adminPrefs();

  mName = new QLineEdit(QString::fromStdString(user->userName()), this);
  mName->setObjectName("nameField");
  mName->setAccessibleName(tr("User name"));
  mPassword = new QLineEdit(this);
  mPassword->setObjectName("passwordField");
  mPassword->setAccessibleName(tr("Password"));
  mPassword->setEchoMode(QLineEdit::Password);
  // The stored password is filled in only when the user chose to save it.
  if (user->savePassword()) {
    mPassword->setText(QString::fromStdString(user->password()));
  }
  mDomain = new QComboBox(this);
  mDomain->setObjectName("domainField");
  mDomain->setAccessibleName(tr("Domain"));
  mDomain->setEditable(true);
  mDomain->lineEdit()->setAccessibleName(mDomain->accessibleName());  // the field a screen reader lands in
  // Domains are read by index up to the first empty one.
  for (int32_t i = 0;; ++i) {
    const std::string d = admin->getDomain(i);
    if (d.empty()) {
      break;
    }
    mDomain->addItem(QString::fromStdString(d));
  }
  mDomain->setEditText(QString::fromStdString(user->domain()));
  mSavePassword = new QCheckBox(tr("Save password"), this);
  mSavePassword->setObjectName("savePasswordBox");
  // Save password can be ticked only if the admin allows it, and it starts ticked only if the user
  // also had it on.
  mSavePassword->setEnabled(admin->getAllowSavePassword());
  mSavePassword->setChecked(admin->getAllowSavePassword() && user->savePassword());

  auto* form = new QFormLayout;
  form->addRow(tr("Name:"), mName);
  form->addRow(tr("Password:"), mPassword);
  mDomainRow = mDomain;
  form->addRow(tr("Domain:"), mDomain);
  form->addRow(QString(), mSavePassword);
  if (admin->getHideDomain()) {
    mDomainHidden = true;
    mDomain->setEnabled(false);
    // Row 2 is the domain row (name 0, password 1). removeRow deletes that row's widgets, so
    // mDomain is cleared and every later use checks it for null.
    form->removeRow(2);  // the whole row goes, label and field
    mDomain = nullptr;
  } else {
    mDomain->setEnabled(admin->getDomainEditable());
  }

  mTarget = label("loginTarget", this);
  mTarget->setWordWrap(true);

  mContinue = button(tr("Continue"), "continueButton", this);
  mCancel = button(text("Cancel", "Cancel", "Localizable"), "cancelButton", this);
  mContinue->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(mCancel);
  buttons->addWidget(mContinue);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mTarget);
  layout->addLayout(form);
  layout->addLayout(buttons);

  connect(mName, &QLineEdit::textChanged, this, [this] { enableButtons(); });
  connect(mPassword, &QLineEdit::textChanged, this, [this] { enableButtons(); });
  if (mDomain) {
    connect(mDomain, &QComboBox::editTextChanged, this, [this] {
      enableButtons();
      updateTarget();
    });
  }
  // Sets the target line before the first edit, so it is right as soon as the sheet opens.
  updateTarget();
  connect(mContinue, &QPushButton::clicked, this, [this] { okay(); });
  connect(mCancel, &QPushButton::clicked, this, [this] { cancel(); });
  enableButtons();
  // With the name already known, the cursor goes straight to the empty password.
  if (!mName->text().isEmpty() && mPassword->text().isEmpty()) {
    mPassword->setFocus();
  }
}

void LoginWindowController::updateTarget() {
  const QString domain = mDomain ? mDomain->currentText().trimmed() : QString();
  // For example, place "Paris" with domain "corp" gives "Log in to corp at Paris."; without either
  // one, the line is hidden, not shown blank.
  if (!mPlace.isEmpty() && !domain.isEmpty()) {
    mTarget->setText(tr("Log in to %1 at %2.").arg(domain, mPlace));
  } else if (!mPlace.isEmpty()) {
    mTarget->setText(tr("Log in at %1.").arg(mPlace));
  } else if (!domain.isEmpty()) {
    mTarget->setText(tr("Log in to %1.").arg(domain));
  } else {
    mTarget->clear();
  }
  mTarget->setVisible(!mTarget->text().isEmpty());
}

void LoginWindowController::enableButtons() {
  // Continue needs a name, a password and a domain, unless the domain row is hidden; a disabled
  // but visible domain field must still hold text.
  const bool domainOK = mDomainHidden || (mDomain && !mDomain->currentText().isEmpty());
  mContinue->setEnabled(!mName->text().isEmpty() && domainOK && !mPassword->text().isEmpty());
}

void LoginWindowController::okay() {
  auto user = UserPrefs::userPrefs();
  user->setUserName(mName->text().toStdString(), mPassword->text().toStdString());
  user->setSavePassword(mSavePassword->isChecked());
  // The domain is stored only if the user could edit it, so a domain fixed by the admin is never
  // written over.
  if (mDomain && mDomain->isEnabled()) {
    user->setDomain(mDomain->currentText().toStdString());
  }
  accept();
}

void LoginWindowController::cancel() {
  // Lets the caller tell a cancel by the user from any other rejection.
  mUserCanceled = true;
  reject();
}

// --- Update sheet ---

UpdateWindowController::UpdateWindowController(UpdateControl* updater, QWidget* parent)
    : QDialog(parent), mUpdater(updater) {
  setObjectName("updateWindow");
  setWindowTitle(text("Update Phonebook", "Update Phonebook", "UpdateStatus"));
  setWindowModality(Qt::WindowModal);
  mStatus = label("statusField", this);
  mStatus->setWordWrap(true);
  mProgress = new QProgressBar(this);
  mProgress->setObjectName("progressBar");
  mProgress->setAccessibleName(tr("Progress"));
  // A 0–0 range shows a busy bar until the limits are set.
  mProgress->setRange(0, 0);
  mCancel = button(text("Cancel", "Cancel", "Localizable"), "cancelButton", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mStatus);
  layout->addWidget(mProgress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(mCancel);
  layout->addLayout(buttons);
  // The same button stops the update before finish() and closes the sheet after it.
  connect(mCancel, &QPushButton::clicked, this, [this] {
    if (mFinished) {
      QDialog::reject();
    } else {
      cancel();
    }
  });
  setMinimumWidth(380);
}

// For Escape and the window's close: after finish() it closes. Before that, it cancels only while
// the Cancel button is enabled, so once stopping has begun, the sheet stays until finish().
void UpdateWindowController::reject() {
  if (mFinished) {
    QDialog::reject();
  } else if (mCancel->isEnabled()) {
    cancel();
  }
}

// The ending goes under any status already shown. The 0–1 range ends the busy bar, and the button
// turns into a focused default Close.
void UpdateWindowController::finish(const QString& ending) {
  mFinished = true;
  const QString shown = mStatus->text();
  mStatus->setText(shown.isEmpty() ? ending : shown + "\n" + ending);
  growToFitText();
  mProgress->setRange(0, 1);
  mProgress->setValue(0);
  mCancel->setText(text("Close", "Close", "Localizable"));
  mCancel->setAccessibleName(mCancel->text());
  mCancel->setEnabled(true);
  mCancel->setDefault(true);
  mCancel->setFocus();
}

// Stopping is shown and the button disabled before the updater is told, so the sheet cannot ask
// twice.
void UpdateWindowController::cancel() {
  setStatusString(text("Stopping", "Stopping...", "UpdateStatus"));
  disableCancelButton();
  mDidCancel = true;
  if (mUpdater) {
    mUpdater->stopUpdate(false);
  }
}

void UpdateWindowController::showProgress() {
  // The bar takes ints: scale large byte counts down.
  unsigned long long span = mMax > mMin ? mMax - mMin : 0;
  unsigned long long scale = 1;
  // Divides by 1024 until the span fits under 1,000,000,000, since the bar holds ints: a span of
  // 3,000,000,000 gets scale 1024 and a maximum of 2,929,687.
  while (span / scale > 1000000000ULL) {
    scale *= 1024;
  }
  mProgress->setRange(0, static_cast<int>(span / scale));
  // The done amount is clamped to 0…span, so a value outside the limits never overfills or
  // underflows the bar.
  const unsigned long long done = mValue > mMin ? std::min(mValue, mMax) - mMin : 0;
  mProgress->setValue(static_cast<int>(done / scale));
}

void UpdateWindowController::setProgressMin(unsigned value) {
  mMin = value;
  // Raising the minimum pulls the current value up with it.
  mValue = std::max(mValue, mMin);
  showProgress();
}
void UpdateWindowController::setProgressMax(unsigned value) {
  mMax = value;
  showProgress();
}
void UpdateWindowController::incrementProgressBy(unsigned bytes) {
  mValue += bytes;
  showProgress();
}
void UpdateWindowController::setStatusString(const QString& t) {
  mStatus->setText(t);
  growToFitText();
}

void UpdateWindowController::growToFitText() {
  // A window does not grow by itself when a wrapped label needs more lines: the sheet does, so that a
  // long status (a file skipped, the ending under it) is never cut off.
  QLayout* box = layout();
  if (box == nullptr) {
    return;
  }
  // Activated first so the size figures include the text just set. Height-for-width accounts for
  // the wrapped label at the current width. The window only grows here and never shrinks.
  box->activate();
  const int needed = box->hasHeightForWidth() ? box->totalHeightForWidth(width()) : box->totalSizeHint().height();
  if (needed > height()) {
    resize(width(), needed);
  }
}
void UpdateWindowController::enableCancelButton() {
  mCancel->setEnabled(true);
}
void UpdateWindowController::disableCancelButton() {
  mCancel->setEnabled(false);
}

}  // namespace zavro
