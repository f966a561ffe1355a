// The About window, the POP information window and the dial history window.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <cstdint>

#include "phonebook/POP.h"

class QFormLayout;
class QLabel;
class QPlainTextEdit;

namespace zavro {

class AboutWindowController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(AboutWindowController)

 public:
  explicit AboutWindowController(QWidget* parent = nullptr);
  void setAboutFieldsWithPBVersion(std::uint32_t version);

 private:
  QLabel* mCopyright;
  QLabel* mPhoneBook;
  QLabel* mProfile;
  QLabel* mUpdate;
  QLabel* mVersion;
};

class POPInfoWindowController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(POPInfoWindowController)

 public:
  explicit POPInfoWindowController(QWidget* parent = nullptr);
  static POPInfoWindowController* infoWindowWithPOP(const POP& pop, std::uint32_t accessType, QWidget* parent);
  void setPOP(const POP& original, std::uint32_t accessType);
  // The label and value of row `row` of the POP form (seven rows), and of the two support rows.
  QString popLabel(int row) const;
  QString popValue(int row) const;
  QString supportValue(int row) const;
  QString locationText() const;

 private:
  void setRow(int row, const QString& label, const QString& value);
  QLabel* mLocation;
  QLabel* mPopLabels[7];
  QLabel* mPopValues[7];
  QLabel* mSupport[2];
};

class DialHistoryWindowController final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(DialHistoryWindowController)

 public:
  explicit DialHistoryWindowController(QWidget* parent = nullptr);
  // Replaces the text and scrolls to its end.
  void setText(const QString& text);

 private:
  QPlainTextEdit* mHistory;
};

}  // namespace zavro
