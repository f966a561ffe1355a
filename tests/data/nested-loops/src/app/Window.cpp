// A window whose alert runs modally (a fault) and whose other dialogs may.
void Window::runAlert(const Alert& alert, AlertAnswer answered) {
  QMessageBox box;
  box.exec();
}

void Window::showAbout() {
  about.exec();
}

Window::~Window() {
  while (busy) {
    QCoreApplication::processEvents();
  }
}

void Window::askToDownloadDialer(std::function<void(bool)> answer) {
  answer(box.exec() == 0);
}
