/*
 * Shows the desktop's own file dialog by talking D-Bus from a helper thread, and hands the answer
 * to a polled future. portal_file_dialog starts the thread through PortalRun; ask_portal connects,
 * checks the chooser's version, subscribes to Response, makes the call and runs the thread's main
 * context until an answer or a drop. PortalSlot joins both sides: the thread publishes into it,
 * and destroying the future sets its flag, cancels its cancellable and wakes its context. A
 * failure before the dialog call is reported as absent, so another dialog can be used; a later one
 * is an error.
 */
#include "portal_file_chooser.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "answer_slot.hpp"
#include "fsutils/log.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app::dialogs";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Starting the portal on first use can take a few seconds.
constexpr int kActivationTimeoutMs = 15'000;

// Owning references of the GLib types used here.
// A private connection is closed before its last reference goes.
struct ConnectionClose {
  // Closing comes first because it needs a live reference. It takes no cancellable, so it also
  // runs after the slot's own one was cancelled.
  void operator()(GDBusConnection* p) const {
    g_dbus_connection_close_sync(p, nullptr, nullptr);
    g_object_unref(p);
  }
};
struct GVariantUnref {
  void operator()(GVariant* p) const { g_variant_unref(p); }
};
struct GErrorFree {
  void operator()(GError* p) const { g_error_free(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;
using Variant = std::unique_ptr<GVariant, GVariantUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GString_ = std::unique_ptr<gchar, GFree>;

std::string error_text(const ErrorPtr& error) { return error ? error->message : "unknown error"; }

// What the helper thread and the future share.
struct PortalSlot : AnswerSlot<PortalAnswer> {
  // Set when the future is dropped: the thread stops waiting and closes the
  // portal's request.
  std::atomic<bool> dropped{false};
  // Cancelling this breaks off the blocking GIO calls that take it; the context is what the
  // waiting loop sleeps on. The slot owns both and is itself shared by the thread and the future,
  // so they last until the later of the two is done.
  GCancellable* cancellable = g_cancellable_new();
  GMainContext* context = g_main_context_new();
  ~PortalSlot() {
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }
};

// The Response signal of our request.
struct Response {
  bool arrived = false;
  // 2 is the portal's code for a dialog that ended neither with an answer (0) nor with the user's
  // cancel (1).
  guint32 code = 2;
  Variant results;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* response = static_cast<Response*>(data);
  // Runs on the helper thread while the main context iterates, so Response needs no lock. The
  // first well-formed signal counts; a later one, or one of another type, changes nothing.
  if (response->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  // The "@" form gives a new reference to the dictionary, which `results` then owns.
  g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
  response->results.reset(results);
  response->arrived = true;
}

// The request's options: its token, modality, folder choice and filters.
GVariant* request_options(const FileDialogRequest& request, const std::string& token) {
  // The value returned is a floating reference that g_variant_new in ask_portal takes over, so it
  // is not wrapped in a Variant.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (request.kind == FileDialogKind::folder)
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  if (!request.filters.empty()) {
    GVariantBuilder filters;
    // The element types are spelled out because GVariant cannot infer the type of an empty array,
    // such as that of a filter without patterns.
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileDialogFilter& filter : request.filters) {
      GVariantBuilder patterns;
      g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
      for (const std::string& pattern : filter.patterns)
        g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());  // 0: a glob
      g_variant_builder_add(&filters, "(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
    }
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
  }
  return g_variant_builder_end(&options);
}

// The request object's path the portal will use for our token: the
// connection's unique name without its colon, dots as underscores.
std::string request_path(std::string_view unique_name, const std::string& token) {
  // For example ":1.42" and the token "quorvan_77_0" give
  // /org/freedesktop/portal/desktop/request/1_42/quorvan_77_0.
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string next_token() {
  // The counter keeps the tokens of one process apart, also between threads. Letters, digits and
  // underscores are all that an object path element may hold.
  static std::atomic<unsigned> counter{0};
  return "quorvan_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

PortalAnswer absent(std::string why) {
  log::debug(log_module, "no desktop portal file chooser ({}); using zenity", why);
  return PortalAnswer{{}, true};
}

PortalAnswer failed(std::string why) { return PortalAnswer{FileDialogAnswer{std::nullopt, std::move(why)}, false}; }

// The whole exchange, on the helper thread with its own main context.
PortalAnswer ask_portal(const FileDialogRequest& request, const std::string& parent, PortalSlot& slot) {
  GError* raw = nullptr;
  // `raw` stays null until a call fails, and a failure returns, so one variable serves the calls
  // in turn.
  GString_ address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, slot.cancellable, &raw));
  ErrorPtr error(raw);
  if (!address) return absent(error_text(error));
  // As a message bus connection it says Hello while being set up, so its unique name is ready for
  // request_path. Being private, it can be closed at the end without touching a connection shared
  // by the process.
  Connection bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, slot.cancellable, &raw));
  error.reset(raw);
  if (!bus) return absent(error_text(error));

  // The portal, started on demand, and the file chooser's version (folder
  // choice needs 3).
  Variant version(g_dbus_connection_call_sync(
      bus.get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kFileChooser, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kActivationTimeoutMs, slot.cancellable, &raw));
  error.reset(raw);
  if (!version) return absent(error_text(error));
  guint32 chooser_version = 0;
  {
    // The "v" format returns a new reference, hence the owner `value`. A version of another type
    // leaves 0, which refuses folders but still allows files.
    GVariant* inner = nullptr;
    g_variant_get(version.get(), "(v)", &inner);
    Variant value(inner);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) chooser_version = g_variant_get_uint32(value.get());
  }
  if (request.kind == FileDialogKind::folder && chooser_version < 3)
    return absent("file chooser version " + std::to_string(chooser_version) + " cannot choose folders");
  // Signals are taken from the portal's own connection only.
  Variant owner(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kPortal),
                                            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, slot.cancellable,
                                            &raw));
  error.reset(raw);
  if (!owner) return absent(error_text(error));
  // Borrowed from `owner`, which has to outlive the uses in `subscribe`. The version call has
  // already started the portal, so the name has an owner to ask for.
  const gchar* portal_owner = nullptr;
  g_variant_get(owner.get(), "(&s)", &portal_owner);

  const std::string token = next_token();
  std::string handle = request_path(g_dbus_connection_get_unique_name(bus.get()), token);
  // on_response writes here through a raw pointer, so each return after the subscription
  // unsubscribes first. GDBus delivers the signal in the context that was the thread's default
  // when subscribing, here slot.context.
  Response response;
  auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(bus.get(), portal_owner, kRequest, "Response", path.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_response, &response, nullptr);
  };
  // Subscribed before the call, so that an answer that comes at once is not missed.
  guint subscription = subscribe(handle);
  const char* method = request.kind == FileDialogKind::save ? "SaveFile" : "OpenFile";
  // The reply carries just the request's handle; the user's choice comes later, as the Response
  // signal.
  Variant reply(g_dbus_connection_call_sync(
      bus.get(), kPortal, kPortalPath, kFileChooser, method,
      g_variant_new("(ss@a{sv})", parent.c_str(), request.title ? request.title->c_str() : "",
                    request_options(request, token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, slot.cancellable, &raw));
  error.reset(raw);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    // A drop cancels the call as well, so the flag tells it apart from an error of the portal.
    if (slot.dropped.load()) return failed("cancelled");
    return failed("desktop portal: " + error_text(error));
  }
  const gchar* returned = nullptr;
  g_variant_get(reply.get(), "(&o)", &returned);
  if (handle != returned) {  // an older portal that does not follow the token
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    handle = returned;
    subscription = subscribe(handle);
  }

  // Wait for the answer or the drop (the drop wakes the context).
  while (!response.arrived && !slot.dropped.load()) g_main_context_iteration(slot.context, TRUE);
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  // Close gets no cancellable, since the slot's is being cancelled and would stop the call. Its
  // limit of 1000 ms bounds how long the join in ~PortalRun waits for it.
  if (!response.arrived) {
    // The window goes away: the dialog goes with it.
    Variant closed(g_dbus_connection_call_sync(bus.get(), kPortal, handle.c_str(), kRequest, "Close", nullptr,
                                               nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    return failed("cancelled");
  }
  if (response.code == 1) return PortalAnswer{};  // cancelled by the user
  if (response.code != 0) return failed("the desktop portal ended the dialog");
  // "^a&s" allocates the array but borrows the strings from `results`, so the array alone is
  // freed, after uris[0] was read. An answer without a URI counts as a cancel; of several, the
  // first is taken.
  const gchar** uris = nullptr;
  if (!response.results || !g_variant_lookup(response.results.get(), "uris", "^a&s", &uris) || uris == nullptr ||
      uris[0] == nullptr) {
    g_free(uris);
    return PortalAnswer{};
  }
  Result<std::string> path = file_uri_path(uris[0]);
  g_free(uris);
  if (!path) return failed(path.error().display());
  return PortalAnswer{FileDialogAnswer{std::move(*path), std::nullopt}, false};
}

// The helper thread; dropping it stops the wait and joins.
class PortalRun {
 public:
  PortalRun(FileDialogRequest request, std::string parent, std::shared_ptr<PortalSlot> slot) : slot_(slot) {
    thread_ = std::thread([request = std::move(request), parent = std::move(parent), slot = std::move(slot)] {
      // Has to be in place before ask_portal subscribes, as GDBus picks the signal's context at
      // that moment.
      g_main_context_push_thread_default(slot->context);
      PortalAnswer answer = ask_portal(request, parent, *slot);
      g_main_context_pop_thread_default(slot->context);
      slot->publish(std::move(answer));
    });
  }
  PortalRun(const PortalRun&) = delete;
  PortalRun& operator=(const PortalRun&) = delete;
  ~PortalRun() {
    // The flag goes first: a thread that is cancelled or woken must find it set, or it would go
    // back to waiting. Cancelling ends a blocking call and the wakeup ends the context's sleep;
    // the thread may be in either.
    slot_->dropped.store(true);
    g_cancellable_cancel(slot_->cancellable);
    g_main_context_wakeup(slot_->context);
    thread_.join();
  }

 private:
  std::shared_ptr<PortalSlot> slot_;
  std::thread thread_;
};

}  // namespace

bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

JobFuture<PortalAnswer> portal_file_dialog(const FileDialogRequest& request, std::string parent) {
  auto slot = std::make_shared<PortalSlot>();
  auto run = std::make_shared<PortalRun>(request, std::move(parent), slot);
  // The lambda holds `run` without using it, which ties the thread to the future: destroying the
  // last copy runs ~PortalRun.
  return [slot, run](const JobWaker& waker) { return slot->poll(waker); };
}

}  // namespace qv
