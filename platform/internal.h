/* Shared between the common code and the backends of the platform layer; not public. */
#ifndef CC_PLATFORM_INTERNAL_H
#define CC_PLATFORM_INTERNAL_H

#include "platform/platform.h"

/* Numbered fault points (platform/faults.h), only in the test build of the layer:
 *     if (CC_FAULT(socket_send)) return set_net_error(kClosed);
 * fails the call as the system would; CC_HANDLE(file, +1) counts a handle handed out or
 * closed. In the shipping build both are nothing. */
#ifdef CC_FAULT_POINTS
#include "platform/faults.h"
#define CC_FAULT(call) (::plat::faults::should_fail(::plat::faults::Call::call))
#define CC_HANDLE(kind, delta) ::plat::faults::count_handle(::plat::faults::Handle::kind, (delta))
#else
#define CC_FAULT(call) false
#define CC_HANDLE(kind, delta) ((void)0)
#endif

namespace plat::detail {

constexpr std::size_t kMaxObjectName = 127;
constexpr std::size_t kMaxPath = 4096;

/* A named object's name: 1 to 127 bytes, no '/' or '\'. */
bool valid_object_name(const char* name);
/* Strict dotted-decimal IPv4 ("a.b.c.d", 0..255 each) into network byte order. */
bool parse_ipv4(const char* text, std::uint32_t* network_order);
/* Month length, leap years as in the Gregorian calendar. */
bool valid_local_time(const LocalTime& t);
/* Key path "\software\Tolvix\" without the leading and trailing backslashes, into out. */
int settings_key_path(const char* key, char* out, std::size_t size);
bool valid_setting_name(const char* name);
bool valid_setting_value(const char* value);
/* Copies text into out cut to size - 1; returns kOk or kTooSmall. */
int copy_text(const char* text, std::size_t len, char* out, std::size_t size);

/* Remembers the error of the last failed socket call of this thread; returns err. */
int set_net_error(int err);

/* Backend functions called by the common code after it checked the input. */
int backend_set_local_time(const LocalTime& t);
bool backend_validate_local_time(const LocalTime& t);
std::size_t backend_profile_string(const char* path, const char* section, const char* key,
                                   const char* def, char* out, std::size_t size);
int backend_profile_int(const char* path, const char* section, const char* key, int def);
int backend_tcp_connect(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms);
int backend_tcp_listen(Socket* out, std::uint32_t address, std::uint16_t port, int backlog);
int backend_user_setting_read(const char* key, const char* name, char* out, std::size_t size);
int backend_user_setting_write(const char* key, const char* name, const char* value);
int backend_user_setting_write_number(const char* key, const char* name, std::uint32_t value);
int backend_user_setting_remove_key(const char* key);

}  // namespace plat::detail

#endif
