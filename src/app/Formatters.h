// Qt validators over the character-set and length formatters of the text fields.
#pragma once

#include <QValidator>

#include "common/InputFormatters.h"

class QLineEdit;

namespace zavro {

// Refuses an edit that inserts a character outside the formatter's set; the text before the edit is the
// last one it accepted.
class CharacterSetValidator final : public QValidator {
 public:
  CharacterSetValidator(const FormatterForCharacterSet& formatter, QObject* parent)
      : QValidator(parent), mFormatter(formatter) {}
  State validate(QString& input, int& pos) const override;

 private:
  FormatterForCharacterSet mFormatter;
  mutable QString mLastAccepted;
};

void setupDigitFormatterForControl(QLineEdit* field);
void setupPhoneNumberFormatterForControl(QLineEdit* field);
void setupDialStringFormatterForControl(QLineEdit* field);

}  // namespace zavro
