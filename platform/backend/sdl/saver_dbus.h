// Holding the screen saver off through the desktop's session bus: desktop
// environments (their own savers and lockers, power managers) listen to
// org.freedesktop.ScreenSaver's Inhibit and UnInhibit rather than to the X
// server's screen-saver extension.
#pragma once

#include <cstdint>
#include <string>

struct DBusConnection;

namespace miniwin::backend {

class SessionSaverInhibitor {
 public:
  // `application` names the program to the service (shown by some desktops).
  explicit SessionSaverInhibitor(std::string application);
  ~SessionSaverInhibitor();  // releases a held inhibition and closes the connection
  SessionSaverInhibitor(const SessionSaverInhibitor&) = delete;
  SessionSaverInhibitor& operator=(const SessionSaverInhibitor&) = delete;

  // Asks the service to hold the saver off, or gives the hold back. Without a
  // session bus, or without the service on it, nothing happens; the connection is
  // made on the first request and remade after it breaks.
  void Set(bool inhibit);
  // Whether the service holds the saver off for us now.
  bool Held() const { return held_; }

  // The session bus's address from the environment: DBUS_SESSION_BUS_ADDRESS, else
  // the per-user socket $XDG_RUNTIME_DIR/bus when it exists; empty when neither.
  static std::string SessionBusAddress();

 private:
  bool Connect();
  void Disconnect();

  std::string application_;
  DBusConnection* bus_ = nullptr;
  bool held_ = false;
  std::uint32_t cookie_ = 0;
};

}  // namespace miniwin::backend
