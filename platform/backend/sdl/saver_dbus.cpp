#include "platform/backend/sdl/saver_dbus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace miniwin::backend {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kReason = "Showing a full-screen view";
// A desktop's service answers in milliseconds; a bus without the service answers
// at once with an error. The wait only bounds a hung service.
constexpr int kReplyTimeoutMs = 500;

}  // namespace

SessionSaverInhibitor::SessionSaverInhibitor(std::string application) : application_(std::move(application)) {}

SessionSaverInhibitor::~SessionSaverInhibitor() {
  Set(false);
  Disconnect();
}

std::string SessionSaverInhibitor::SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return "unix:path=" + socket;
}

bool SessionSaverInhibitor::Connect() {
  if (bus_) return true;
  const std::string address = SessionBusAddress();
  if (address.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  // A private connection of our own: closing it never disturbs another library's
  // shared one, and a lost bus never ends the program.
  bus_ = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!bus_) return false;
  dbus_connection_set_exit_on_disconnect(bus_, FALSE);
  // libdbus's blocking calls wait without end while the connection authenticates,
  // so the handshake is driven here, against a deadline: a socket that accepts and
  // never answers must not hold the program up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  while (!dbus_connection_get_is_authenticated(bus_) && dbus_connection_get_is_connected(bus_) &&
         std::chrono::steady_clock::now() < deadline)
    dbus_connection_read_write(bus_, 20);
  if (!dbus_connection_get_is_authenticated(bus_)) {
    Disconnect();
    return false;
  }
  // The bus's greeting, as dbus_bus_register sends it but within our own timeout.
  DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "Hello");
  DBusMessage* reply =
      hello ? dbus_connection_send_with_reply_and_block(bus_, hello, kReplyTimeoutMs, &error) : nullptr;
  const char* name = nullptr;
  if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) && name)
    dbus_bus_set_unique_name(bus_, name);
  else
    name = nullptr;
  if (hello) dbus_message_unref(hello);
  if (reply) dbus_message_unref(reply);
  dbus_error_free(&error);
  if (!name) Disconnect();
  return bus_ != nullptr;
}

void SessionSaverInhibitor::Disconnect() {
  if (!bus_) return;
  dbus_connection_close(bus_);
  dbus_connection_unref(bus_);
  bus_ = nullptr;
}

void SessionSaverInhibitor::Set(bool inhibit) {
  if (inhibit == held_) return;
  if (!inhibit) {
    held_ = false;
    if (!bus_) return;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "UnInhibit");
    if (!call) return;
    dbus_uint32_t cookie = cookie_;
    dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(call, TRUE);
    const bool sent = dbus_connection_send(bus_, call, nullptr);
    dbus_message_unref(call);
    if (sent) dbus_connection_flush(bus_);
    // A connection that cannot send has lost the bus; closing it ends whatever the
    // service still holds for it.
    if (!sent || !dbus_connection_get_is_connected(bus_)) Disconnect();
    return;
  }
  if (!Connect()) return;
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "Inhibit");
  if (!call) return;
  const char* app = application_.c_str();
  const char* reason = kReason;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, call, kReplyTimeoutMs, &error);
  dbus_message_unref(call);
  dbus_uint32_t cookie = 0;
  if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
    cookie_ = cookie;
    held_ = true;
  }
  if (reply) dbus_message_unref(reply);
  dbus_error_free(&error);
  // Signals the bus sent us (NameAcquired) are of no use here: drop them so they do
  // not pile up in a connection that is never dispatched.
  while (DBusMessage* m = dbus_connection_pop_message(bus_)) dbus_message_unref(m);
  if (!dbus_connection_get_is_connected(bus_)) {
    held_ = false;
    Disconnect();
  }
}

}  // namespace miniwin::backend
