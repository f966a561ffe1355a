// A view with one question, for the nested-loop check's own test.
class ConnectView {
 public:
  virtual void runAlert(const Alert& alert, AlertAnswer answered) = 0;
};
