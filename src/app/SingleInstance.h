// One running application per user: a second start hands over to the first, which raises its window.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace zavro {

class SingleInstance final : public QObject {
 public:
  // `name`: the per-user rendezvous name.
  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;
  // True when another instance answered (and was asked to raise its window): this one should end.
  bool handOverToRunningInstance();
  // Listens for later starts; `raise` runs on each.
  bool listen(const std::function<void()>& raise);
  static QString defaultName();

 private:
  QString mName;
  QLocalServer* mServer = nullptr;
};

}  // namespace zavro
