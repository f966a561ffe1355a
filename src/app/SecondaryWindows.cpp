// The About window, the POP information window and the dial history window.
#include "app/SecondaryWindows.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

#include "common/AccessType.h"
#include "common/StringTable.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// A Close button at the foot of a window (Escape does the same).
void addCloseButton(QDialog* window, QVBoxLayout* layout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName("closeButton");
  close->setDefault(true);
  // Both the Close button and Escape emit rejected, so either one closes the window through
  // reject().
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
  layout->addWidget(buttons);
}

// string-table-lookup: loc Localizable
QString loc(const char* key, const char* def) {
  // Looks `key` up in the "Localizable" table, falling back to `def`.
  return QString::fromStdString(localizedString(key, def, "Localizable"));
}

// Fills the first two "%@" in order and leaves any further ones as they are: fmt("%@ (%@)",
// "Paris", "12") gives "Paris (12)". With no "%@", the format comes back unchanged, and with only
// one, `b` is dropped.
QString fmt(const QString& format, const QString& a, const QString& b) {
  QString out = format;
  const int first = out.indexOf("%@");
  if (first >= 0) {
    out.replace(first, 2, a);
  }
  // The second search starts after the text just inserted, so a "%@" inside `a` is never taken for
  // the second slot.
  const int second = out.indexOf("%@", first >= 0 ? first + static_cast<int>(a.size()) : 0);
  if (second >= 0) {
    out.replace(second, 2, b);
  }
  return out;
}

QString fmtLong(const QString& format, long value) {
  char out[256];
  // The localized format is handed to snprintf with one long argument. The result is cut at 255
  // characters.
  std::snprintf(out, sizeof out, format.toStdString().c_str(), value);
  return QString::fromStdString(out);
}

QLabel* named(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setAccessibleName(name);
  // The labels can be selected with the mouse, so a version or ID can be copied.
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// Seconds since 2001-01-01 00:00:00 UTC to the Unix epoch.
constexpr double kEpoch2001 = 978307200.0;

}  // namespace

AboutWindowController::AboutWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutWindow");
  setWindowTitle(tr("About ZavroConnect"));
  mCopyright = named("copyrightField", this);
  mPhoneBook = named("phoneBookField", this);
  mProfile = named("profileField", this);
  mUpdate = named("updateField", this);
  mVersion = named("versionField", this);
  auto* title = new QLabel("<b>ZavroConnect</b>", this);
  auto* layout = new QVBoxLayout(this);
  for (QWidget* w :
       {static_cast<QWidget*>(title), static_cast<QWidget*>(mVersion), static_cast<QWidget*>(mPhoneBook),
        static_cast<QWidget*>(mProfile), static_cast<QWidget*>(mUpdate), static_cast<QWidget*>(mCopyright)}) {
    layout->addWidget(w);
  }
  addCloseButton(this, layout);
  mCopyright->setText(tr("Copyright \u00A9 Zavro. All rights reserved."));
  // These first texts hold until setAboutFieldsWithPBVersion() replaces them with the phonebook's
  // figures.
  mPhoneBook->setText(loc("PhoneBookVersionNone", "Phonebook version not available"));
  mUpdate->setText(loc("NeverUpdated", "No updates performed yet."));
  mProfile->setText(fmtLong(loc("ProfileID", "Profile ID %ld."), AdminPrefs::adminPrefs()->getProfileID()));
  mVersion->setText(fmt(loc("AppVersion", "%@ (v%@)"), QCoreApplication::applicationVersion(), ZAVRO_VERSION));
}

void AboutWindowController::setAboutFieldsWithPBVersion(std::uint32_t version) {
  mPhoneBook->setText(fmtLong(loc("PhoneBookVersion", "Phonebook version %ld."), static_cast<long>(version)));
  // The profile ID is read again here, so a change made since the window was built is shown.
  mProfile->setText(fmtLong(loc("ProfileID", "Profile ID %ld."), AdminPrefs::adminPrefs()->getProfileID()));
  const std::optional<double> last = UserPrefs::userPrefs()->lastUpdate();
  if (!last) {
    mUpdate->setText(loc("NeverUpdated", "No updates performed yet."));
    return;
  }
  // "%x at %X": the calendar format of the date and the time, in the user's locale.
  std::string format = loc("LastUpdated", "Last updated on %x at %X.").toStdString();
  // The stored time counts seconds from 2001, so adding kEpoch2001 gives a Unix time, which
  // localtime_r then breaks into local calendar fields.
  const auto when = static_cast<std::time_t>(*last + kEpoch2001);
  std::tm local{};
  localtime_r(&when, &local);
  char out[256];
  // strftime returns 0 when the text does not fit in 256 bytes or comes out empty; the field is
  // then set to empty text.
  if (std::strftime(out, sizeof out, format.c_str(), &local) == 0) {
    out[0] = '\0';
  }
  // strftime writes in the locale's encoding, so the text is decoded as local 8-bit, not as UTF-8.
  mUpdate->setText(QString::fromLocal8Bit(out));
}

POPInfoWindowController::POPInfoWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("POPInfoWindow");
  setWindowTitle(tr("POP Information"));
  // The window frees itself when closed, so whoever opens it keeps no owner pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  mLocation = named("locationField", this);
  auto* popForm = new QFormLayout;
  for (int i = 0; i < 7; ++i) {
    mPopLabels[i] = new QLabel(this);
    // The label's object and accessible names are popForm0 to popForm6, indexed like the rows.
    mPopValues[i] = named(QString("popForm%1").arg(i).toLatin1().constData(), this);
    mPopValues[i]->setObjectName(QString("popForm%1").arg(i));
    popForm->addRow(mPopLabels[i], mPopValues[i]);
  }
  auto* supportForm = new QFormLayout;
  mSupport[0] = named("supportForm0", this);
  mSupport[1] = named("supportForm1", this);
  supportForm->addRow(tr("Support phone:"), mSupport[0]);
  supportForm->addRow(tr("Support message:"), mSupport[1]);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mLocation);
  layout->addLayout(popForm);
  layout->addLayout(supportForm);
  addCloseButton(this, layout);
}

POPInfoWindowController* POPInfoWindowController::infoWindowWithPOP(const POP& pop, std::uint32_t accessType,
                                                                    QWidget* parent) {
  // Built and filled, but not shown; the window deletes itself on close.
  auto* window = new POPInfoWindowController(parent);
  window->setPOP(pop, accessType);
  return window;
}

void POPInfoWindowController::setRow(int row, const QString& label, const QString& value) {
  mPopLabels[row]->setText(label);
  mPopValues[row]->setText(value);
}

void POPInfoWindowController::setPOP(const POP& original, std::uint32_t accessType) {
  // Works on a copy, so the media type set next does not change the caller's POP.
  auto pop = original.copy();
  const bool broadband = isBroadbandAccess(accessType);
  // Broadband wins; otherwise, if either of the two low bits of `accessType` is set, the line is
  // ISDN, and if neither is, MODEM.
  pop->setLineWithMediaType(broadband ? "BROADBAND" : (accessType & 0x03) ? "ISDN" : "MODEM");
  const QString na = loc("NotAvailable", "Not available");
  auto orNA = [&na](const std::string& v) { return v.empty() ? na : QString::fromStdString(v); };
  mSupport[0]->setText(orNA(pop->supportPhone()));
  mSupport[1]->setText(orNA(pop->supportMessage()));
  // Every row is cleared first: broadband fills five rows and dial-up six, so the rows left over
  // stay blank.
  for (int i = 0; i < 7; ++i) {
    setRow(i, QString(), QString());
  }
  mLocation->clear();
  const QString id = QString::fromStdString(std::string(pop->popID()));

  auto admin = AdminPrefs::adminPrefs();
  QString price;
  // The show flag and the conversion are read per kind. With price hidden, the price row stays
  // empty; a converted value of zero shows "Not available". For example, rate 0.5 × conversion 3
  // shows "1.50".
  const bool showPrice = broadband ? admin->getBBShowPrice() : admin->getShowPrice();
  if (showPrice) {
    double conversion = 1.0;
    if (!broadband && admin->getApplyConversion()) {
      conversion = admin->getConversionRate();
    } else if (broadband && admin->getBBApplyConv()) {
      conversion = admin->getBBConvRate();
    }
    const double value = pop->rateValue() * conversion;
    char out[64];
    std::snprintf(out, sizeof out, "%.2f", value);
    price = value == 0 ? na : QString::fromLatin1(out);
  }

  if (broadband) {
    mLocation->setText(fmt("%@ (%@)", orNA(pop->siteName()), id));
    setRow(0, loc("InfoAddress", "Address:"), orNA(pop->siteAddress()));
    setRow(1, loc("InfoType", "Type:"), QString::fromStdString(pop->siteType()));
    setRow(2, loc("InfoPhone", "Phone:"), orNA(pop->sitePhone()));
    // Every "%@" in the speed template is replaced, not only the first.
    setRow(3, loc("InfoSpeed", "Speed:"),
           loc("InfoBBSpeed", "%@ Mbps").replace("%@", QString::fromStdString(pop->bbSpeed())));
    setRow(4, loc("InfoPrice", "Price:"), price);
  } else {
    mLocation->setText(fmt("%@ (%@)", QString::fromStdString(pop->location()), id));
    setRow(0, loc("InfoPhone", "Phone:"),
           fmt("%@ %@", QString::fromStdString(pop->areaCode()), QString::fromStdString(pop->phone())));
    setRow(1, loc("InfoSpeed", "Speed:"), QString::fromStdString(pop->modemSpeed()));
    // The encryption row carries its label with an empty value.
    setRow(2, loc("InfoEncryption", "Encryption:"), QString());
    setRow(3, loc("InfoQoS", "QoS:"), orNA(pop->QOSRating()));
    const std::string script = pop->scriptFile();
    setRow(4, loc("InfoScript", "Script:"),
           script.empty() ? loc("NoneListed", "None") : QString::fromStdString(script));
    setRow(5, loc("InfoPrice", "Price:"), price);
  }
}

// `row` must be 0–6 (0–1 for supportValue); it is not checked.
QString POPInfoWindowController::popLabel(int row) const {
  return mPopLabels[row]->text();
}
QString POPInfoWindowController::popValue(int row) const {
  return mPopValues[row]->text();
}
QString POPInfoWindowController::supportValue(int row) const {
  return mSupport[row]->text();
}
QString POPInfoWindowController::locationText() const {
  return mLocation->text();
}

DialHistoryWindowController::DialHistoryWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("DialHistory");
  setWindowTitle(tr("Dial History"));
  mHistory = new QPlainTextEdit(this);
  mHistory->setObjectName("historyText");
  mHistory->setAccessibleName(tr("Dial history"));
  mHistory->setReadOnly(true);
  mHistory->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mHistory);
  addCloseButton(this, layout);
  resize(560, 400);
}

void DialHistoryWindowController::setText(const QString& text) {
  // An empty history says so rather than showing a blank page.
  mHistory->setPlaceholderText(tr("No calls have been made yet."));
  mHistory->setPlainText(text);
  // Set after the text, so the maximum already covers the new lines, and the latest entries are
  // what the user sees.
  mHistory->verticalScrollBar()->setValue(mHistory->verticalScrollBar()->maximum());
}

}  // namespace zavro
