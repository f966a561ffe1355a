// Everything the connect controller shows or asks: the main window, its status view, alerts and prompts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zavro {

struct Alert {
  // Warning: a question whose default answer does harm (it is asked with the other button as the default).
  enum class Style { Critical, Informational, Warning };
  Style style = Style::Critical;
  std::string title;
  std::string message;
  std::string defaultButton;
  std::string otherButton;  // empty: the alert has one button
  // The other button (Cancel) is the one Return chooses: the harmful answer takes a deliberate click.
  bool otherIsDefault = false;
};

enum class AlertButton { Default, Other };

// The window side of the connect controller. Every call comes on the main thread and returns at once: an
// alert or the login prompt is shown without waiting (no nested event loop), and the answer comes later,
// on the main thread, through the callback (a view may also answer before returning). The controller
// re-checks its state when an answer comes, since anything may have happened in between.
class ConnectView {
 public:
  virtual ~ConnectView() = default;

  // The main window: collapsed to the status view while a connection is made or up, full size otherwise.
  virtual void collapseWindow() = 0;
  virtual void expandWindow() = 0;
  virtual void setConnectButtonTitle(const std::string& title) = 0;
  virtual void setConnectButtonEnabled(bool enabled) = 0;

  // The status view.
  virtual void setConnectName(const std::string& name) = 0;
  virtual void setStatus(const std::string& text) = 0;
  virtual void setConnectTime(std::uint32_t seconds, bool connected) = 0;
  virtual void setCanRedial(bool enabled) = 0;
  virtual void setCanDialAnother(bool enabled) = 0;
  virtual void setCanCancel(bool enabled) = 0;
  virtual void setCancelButtonTitle(const std::string& title) = 0;

  using AlertAnswer = std::function<void(AlertButton)>;
  // Shows `alert`; `answered` (may be empty) is called once with the button the user chose.
  virtual void runAlert(const Alert& alert, AlertAnswer answered) = 0;
  // Asks for the missing login data and stores it in the user preferences; `answered` gets false when the
  // user cancelled.
  virtual void loginPrompt(std::function<void(bool stored)> answered) = 0;
  // Ends the application (after the controller has disconnected when asked to quit while connected).
  virtual void terminateApplication() = 0;
};

}  // namespace zavro
