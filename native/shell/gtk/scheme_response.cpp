/*
 * Builds WebKit replies to requests on the shell's custom schemes. The general respond wraps a
 * GBytes body in a memory stream, sets the status, type and a fresh header list, then finishes the
 * request. The string overload moves its text into a heap string that a GBytes owns, then calls
 * the general one with no-store, Vary: Origin and the given CORS origin.
 */
#include "scheme_response.h"

#include <utility>

#include "owned.h"

namespace korvane::shell::gtk {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const char* type, GBytes* body,
             const ResponseHeaders& headers) {
  // The stream holds its own reference to body, so the caller may drop its GBytes once this
  // returns.
  auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
  // The length is the body's byte count (a 12-byte text gives 12), so the page learns the size
  // before reading the stream.
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  // The list is handed to the response at the set_http_headers call and is not freed here.
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(list, "Cache-Control", headers.cache_control);
  if (headers.vary_origin) soup_message_headers_append(list, "Vary", "Origin");
  // Only the application's own pages may read an answer.
  if (!headers.cors_origin.empty()) {
    soup_message_headers_append(list, "Access-Control-Allow-Origin", headers.cors_origin.c_str());
    // These allow the browser's preflight (OPTIONS) and the POST with a Content-Type that follows
    // it.
    soup_message_headers_append(list, "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_append(list, "Access-Control-Allow-Headers", "Content-Type");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), list);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond(WebKitURISchemeRequest* request, const std::string& cors_origin, int status, const char* reason,
             const char* type, std::string body) {
  // The bytes keep the text and delete it with their last reference.
  auto* owned = new std::string(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  // The fields in order: cache control, vary_origin, cors_origin. Vary: Origin is sent even when
  // no CORS headers are.
  respond(request, status, reason, type, bytes.get(), {"no-store", true, cors_origin});
}

}  // namespace korvane::shell::gtk
