// Avahi's client library (libavahi-client.so.3 with libavahi-common.so.3),
// loaded at run time and never linked: a machine without it still runs the
// program on its other back-ends. Every function the back-end calls is bound
// here by name and typed from the library's public headers.
#pragma once

#include <string>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace quorvel::avahi {

// clang-format off
// The functions taken from libavahi-common.
#define QUORVEL_AVAHI_COMMON_FUNCTIONS(X) \
  X(avahi_threaded_poll_new)              \
  X(avahi_threaded_poll_free)             \
  X(avahi_threaded_poll_get)              \
  X(avahi_threaded_poll_start)            \
  X(avahi_threaded_poll_stop)             \
  X(avahi_threaded_poll_lock)             \
  X(avahi_threaded_poll_unlock)           \
  X(avahi_simple_poll_new)                \
  X(avahi_simple_poll_free)               \
  X(avahi_simple_poll_get)                \
  X(avahi_strerror)                       \
  X(avahi_free)                           \
  X(avahi_alternative_service_name)       \
  X(avahi_string_list_parse)              \
  X(avahi_string_list_free)               \
  X(avahi_string_list_serialize)

// The functions taken from libavahi-client.
#define QUORVEL_AVAHI_CLIENT_FUNCTIONS(X) \
  X(avahi_client_new)                     \
  X(avahi_client_free)                    \
  X(avahi_client_get_state)               \
  X(avahi_client_errno)                   \
  X(avahi_service_browser_new)            \
  X(avahi_service_browser_free)           \
  X(avahi_record_browser_new)             \
  X(avahi_record_browser_free)            \
  X(avahi_service_resolver_new)           \
  X(avahi_service_resolver_free)          \
  X(avahi_entry_group_new)                \
  X(avahi_entry_group_free)               \
  X(avahi_entry_group_commit)             \
  X(avahi_entry_group_reset)              \
  X(avahi_entry_group_is_empty)           \
  X(avahi_entry_group_add_service_strlst) \
  X(avahi_domain_browser_new)             \
  X(avahi_domain_browser_free)
// clang-format on

// One member per bound function, named and typed as the header declares it.
struct ClientLibrary {
#define QUORVEL_AVAHI_MEMBER(name) decltype(&::name) name = nullptr;
  QUORVEL_AVAHI_COMMON_FUNCTIONS(QUORVEL_AVAHI_MEMBER)
  QUORVEL_AVAHI_CLIENT_FUNCTIONS(QUORVEL_AVAHI_MEMBER)
#undef QUORVEL_AVAHI_MEMBER
};

// Loads both libraries and binds every function. False when a file or a name
// is missing. Loading and unloading happen on the main thread while no
// operation runs (the back-end switch). Once loaded the libraries stay in
// memory: unloading gives up the bound functions and the handles.
bool LoadClientLibrary();
void UnloadClientLibrary();
bool ClientLibraryLoaded();

// The bound functions; only while the library is loaded.
const ClientLibrary& Avahi();

// The client library's file: "libavahi-client.so.3", unless
// QUORVEL_AVAHI_CLIENT_LIBRARY names another one (tests offer a missing file).
std::string ClientLibraryFile();

}  // namespace quorvel::avahi
