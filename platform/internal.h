/* Shared between the common code and the backends of the platform layer; not public. */
#ifndef CC_PLATFORM_INTERNAL_H
#define CC_PLATFORM_INTERNAL_H

#include "platform/platform.h"

namespace plat::detail {

constexpr std::size_t kMaxObjectName = 127;
constexpr std::size_t kMaxPath = 4096;
/* What a backslash of a Windows-style path becomes for the backend's system. */
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

/* A named object's name: 1 to 127 bytes, no '/' or '\'. */
bool valid_object_name(const char* name);
/* A path: not null, 1 to kMaxPath - 1 bytes. */
bool valid_path(const char* path);
/* A socket value the backend's system can hold: a POSIX descriptor is an int from 0; a
 * Windows SOCKET is any value but INVALID_SOCKET, which is kNoSocket. */
inline bool valid_socket(Socket s) {
#ifdef _WIN32
    return s != kNoSocket;
#else
    return s >= 0 && s <= 0x7FFFFFFF;
#endif
}
/* Strict dotted-decimal IPv4 ("a.b.c.d", 0..255 each) into network byte order. */
bool parse_ipv4(const char* text, std::uint32_t* network_order);
/* Key path "\software\Tolvix\" without the leading and trailing backslashes, into out. */
int settings_key_path(const char* key, char* out, std::size_t size);
bool valid_setting_name(const char* name);
bool valid_setting_value(const char* value);

/* Remembers the error of the last failed socket call of this thread; returns err. */
int set_net_error(int err);
/* Notes the system's error number of a failed call for last_os_error, and returns it. */
long note_os_error(long code);
/* Notes a failure the system described in text only (dlerror). */
void note_os_text(const char* text);
/* The system's text for an error number. */
void backend_os_error_text(long code, char* out, std::size_t size);

/* ---- Backend functions ------------------------------------------------------------------
 * One of each in platform/posix and in platform/win32, named for the public function that
 * calls it. The shared code (platform/common*.cpp) has checked the input, taken the fault
 * point and counts the handles; a backend function makes the system calls and maps their
 * errors to the layer's values. Handles are the values the public classes keep. */

/* Libraries. windows_name is not empty; out is not null. */
int backend_library_file_name(const char* windows_name, char* out, std::size_t size);
int backend_library_open(const char* windows_name, void** handle, LibrarySearch* search);
void backend_library_search_paths(const char* module_file, const char* file_name, LibraryPaths* out);
void* backend_library_symbol(void* handle, const char* name);
void backend_library_close(void* handle);
int backend_library_open_loaded(const char* windows_name, void** handle);
int backend_library_file_path(void* handle, char* out, std::size_t size);

/* Named objects. The name is valid; handle is the class's own. */
int backend_mutex_create(const char* name, void** handle);
int backend_mutex_open(const char* name, void** handle);
int backend_mutex_lock(void* handle, unsigned timeout_ms, bool* recovered);
int backend_mutex_unlock(void* handle);
void backend_mutex_close(void* handle);
int backend_shm_open(const char* name, std::size_t size, void** handle, void** data, bool* created);
void backend_shm_close(void* handle, void* data, std::size_t size);
int backend_event_create(const char* name, void** handle);
void backend_event_close(void* handle);
int backend_remove_named_objects(const char* name);

/* Profiles. */
std::size_t backend_profile_string(const char* path, const char* section, const char* key, const char* def, char* out,
                                   std::size_t size);
int backend_profile_int(const char* path, const char* section, const char* key, int def);

/* Clock. backend_validate_local_time adds the system's own check to the calendar check
 * (valid_local_time, platform/localtime.h). */
void backend_local_time(LocalTime* out);
bool backend_validate_local_time(const LocalTime& t);
int backend_set_local_time(const LocalTime& t);

/* Sockets. Every socket passed is valid_socket; failures go through set_net_error. */
int backend_tcp_socket(Socket* out);
int backend_set_recv_timeout(Socket s, unsigned ms);
int backend_set_send_timeout(Socket s, unsigned ms);
std::ptrdiff_t backend_tcp_send(Socket s, const void* data, std::size_t count);
std::ptrdiff_t backend_tcp_recv(Socket s, void* buffer, std::size_t count);
int backend_wait_readable(Socket s, unsigned timeout_ms);
int backend_tcp_shutdown(Socket s, Shut how);
void backend_tcp_close(Socket s);
int backend_tcp_local_port(Socket s, std::uint16_t* port);
int backend_tcp_accept(Socket listener, Socket* out);
int backend_tcp_peer_address(Socket s, std::uint32_t* network_order);
/* Binds a socket not yet connected to a local address (any port). */
int backend_tcp_bind(Socket s, std::uint32_t address);
int backend_tcp_connect(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms);
int backend_tcp_connect_bounded(Socket s, std::uint32_t address, std::uint16_t port, unsigned timeout_ms,
                                unsigned io_timeout_ms);
int backend_tcp_listen(Socket* out, std::uint32_t address, std::uint16_t port, int backlog);

/* Files. Paths are valid_path, Windows-style; buffers are not null when count > 0. */
int backend_file_open(const char* path, OpenMode mode, std::intptr_t* fd);
int backend_file_create_new(const char* path, std::intptr_t* fd);
std::ptrdiff_t backend_file_read(std::intptr_t fd, void* buffer, std::size_t count);
std::ptrdiff_t backend_file_write(std::intptr_t fd, const void* data, std::size_t count);
std::int64_t backend_file_length(std::intptr_t fd);
int backend_file_close(std::intptr_t fd);
int backend_file_open_plain(const char* folder, const char* name, OpenMode mode, std::intptr_t* fd);
int backend_file_create_new_plain(const char* folder, const char* name, std::intptr_t* fd);
int backend_file_identity(std::intptr_t fd, FileIdentity* out);
int backend_file_rewind(std::intptr_t fd);
int backend_delete_file_if_same(const char* folder, const char* name, const FileIdentity& id);
int backend_delete_file(const char* path);
int backend_remove_path(const char* path);
int backend_replace_file(const char* from, const char* to);
int backend_replace_file_plain(const char* folder, const char* from, const char* to);
int backend_remove_file_plain(const char* folder, const char* name);
int backend_set_read_only(const char* path, bool on);
int backend_append_file(const char* path, const void* data, std::size_t count);
int backend_create_folder(const char* path);
int backend_path_kind(const char* path, PathKind* out);

/* User settings. key is settings_key_path's result; name and value are valid. */
int backend_user_setting_read(const char* key, const char* name, char* out, std::size_t size);
int backend_user_setting_write(const char* key, const char* name, const char* value);
int backend_user_setting_write_number(const char* key, const char* name, std::uint32_t value);
int backend_user_setting_remove_key(const char* key);

/* Terminal text. gb2312 and out are not null, size > 0. */
int backend_terminal_text(const char* gb2312, char* out, std::size_t size);

/* Processes. argv and argv[0] are not null; out is not null and size > 0. */
int backend_process_spawn(const char* const argv[], const char* stdout_path, std::intptr_t* handle, int* pid);
int backend_process_wait(std::intptr_t* handle, unsigned timeout_ms, int* exit_code);
int backend_process_kill(std::intptr_t handle);
int backend_executable_path(char* out, std::size_t size);
int backend_current_folder(char* out, std::size_t size);
int backend_set_env(const char* name, const char* value);

}  // namespace plat::detail

#endif
