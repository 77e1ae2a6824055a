// Owners for what GLib and the libraries on it hand out: each releases what it holds once, when it
// goes. A pointer a call returns with "transfer full" is adopted as it comes; one it only lends
// ("transfer none") goes into no owner. Also the signal handlers an object connects, and the
// GError -> Error conversion.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/shell/error.h"

namespace korvane::shell::gtk {

// The deleter of every owner below: calls `Free` on the pointer.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

// A `T*` released with `Free`, e.g. Owned<GVariant, g_variant_unref>.
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// One reference to a GObject. Not for a toplevel GtkWidget: GTK holds those until destroyed.
template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GStrPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GListPtr = Owned<GList, g_list_free>;  // the links only, not what they point to

// Adopts the reference a "transfer full" call returned.
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a reference of its own to an object that is only lent.
template <class T>
GObjectPtr<T> take_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// For a call that hands back what it made through a `T**` (a "GError** error" above all): pass
// out(owner), and once the statement is over the owner holds what the call set (what it held
// before is released).
template <class Ptr>
class OutParam {
 public:
  explicit OutParam(Ptr& owner) : owner_(owner) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() { owner_.reset(raw_); }
  operator typename Ptr::pointer *() { return &raw_; }

 private:
  Ptr& owner_;
  typename Ptr::pointer raw_ = nullptr;
};

template <class Ptr>
OutParam<Ptr> out(Ptr& owner) {
  return OutParam<Ptr>(owner);
}

// The shell's error for a GLib call that failed: "<what>: <the GError's message>", or
// "<what>: <if_unset>" when the call failed without setting one.
inline std::unexpected<Error> glib_failure(std::string_view what, const GError* error,
                                           std::string_view if_unset,
                                           std::source_location location = std::source_location::current()) {
  std::string message(what);
  message.append(": ").append(error ? std::string_view(error->message) : if_unset);
  return fail(std::move(message), location);
}

// The signal handlers one object connected, disconnected together by disconnect() or when the
// connections go; each instance must still be alive then. A handler gets the object first, then
// the signal's arguments, then the instance (g_signal_connect_swapped): it is typed on the
// object, not cast from a gpointer.
class SignalConnections {
 public:
  SignalConnections() = default;
  SignalConnections(const SignalConnections&) = delete;
  SignalConnections& operator=(const SignalConnections&) = delete;
  ~SignalConnections() { disconnect(); }

  template <class Self, class R, class... Args>
  void connect(gpointer instance, const char* signal, R (*handler)(Self*, Args...), Self* self) {
    ids_.emplace_back(instance, g_signal_connect_swapped(instance, signal, G_CALLBACK(handler), self));
  }

  void disconnect() {
    for (auto [instance, id] : ids_) g_signal_handler_disconnect(instance, id);
    ids_.clear();
  }

 private:
  std::vector<std::pair<gpointer, gulong>> ids_;
};

}  // namespace korvane::shell::gtk
