// Qt validators over the character-set and length formatters of the text fields.
#include "app/Formatters.h"

#include <QLineEdit>

namespace zavro {

QValidator::State CharacterSetValidator::validate(QString& input, int& pos) const {
  (void)pos;
  // The edit replaced the middle of the last accepted text: what differs after the common head and tail.
  const QString& before = mLastAccepted;
  int head = 0;
  while (head < before.size() && head < input.size() && before[head] == input[head]) {
    ++head;
  }
  int tail = 0;
  while (tail < before.size() - head && tail < input.size() - head &&
         before[before.size() - 1 - tail] == input[input.size() - 1 - tail]) {
    ++tail;
  }
  const QByteArray proposed = input.toUtf8();
  const QByteArray original = before.toUtf8();
  const auto replaced = static_cast<std::size_t>(before.size() - head - tail);
  const std::size_t start =
      utf8Length(std::string_view(original.constData(), static_cast<std::size_t>(before.left(head).toUtf8().size())));
  if (!mFormatter.isPartialStringValid(
          std::string_view(proposed.constData(), static_cast<std::size_t>(proposed.size())),
          std::string_view(original.constData(), static_cast<std::size_t>(original.size())), start, replaced)) {
    return Invalid;
  }
  mLastAccepted = input;
  return Acceptable;
}

void setupDigitFormatterForControl(QLineEdit* field) {
  field->setValidator(new CharacterSetValidator(DigitFormatter(), field));
}
void setupPhoneNumberFormatterForControl(QLineEdit* field) {
  field->setValidator(new CharacterSetValidator(PhoneNumberFormatter(), field));
}
void setupDialStringFormatterForControl(QLineEdit* field) {
  field->setValidator(new CharacterSetValidator(DialStringFormatter(), field));
}

}  // namespace zavro
