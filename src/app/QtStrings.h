// Text from the engine (std::string, UTF-8) for Qt's widgets and models.
#pragma once

#include <QString>
#include <string>

namespace zavro {

// Short, as it is written around nearly every label the windows set.
inline QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace zavro
