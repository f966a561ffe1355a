// The window as the update thread's messages reach it, for the nested-loop check's own test.
class UpdaterStatusProtocol {
 public:
  virtual void askToDownloadDialer(std::function<void(bool)> answer) { answer(false); }
};
