// Libraries, child processes and the environment: the checks of both backends
// (platform/<system>/library.cpp and process.cpp).
#include "common.h"

#include <cstring>

namespace plat {

using namespace detail;

/* ---- Libraries ---- */

int library_file_name(const char* windows_name, char* out, std::size_t size) {
    if (windows_name == nullptr || windows_name[0] == '\0' || out == nullptr) return kInvalid;
    return backend_library_file_name(windows_name, out, size);
}

// Closes the library held so far before taking over the other's handle, and empties the other so
// that one handle has one owner. Without the self-assignment test, close() would drop the very
// handle being moved.
Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// *search is reset before the checks, so the caller finds defaults in it after kInvalid too. An
// object that already holds a library is refused, because overwriting handle_ would lose the
// handle that close() needs.
int Library::open(const char* windows_name, LibrarySearch* search) {
    if (search != nullptr) *search = LibrarySearch{};
    if (handle_ != nullptr || windows_name == nullptr || windows_name[0] == '\0') return kInvalid;
    return backend_library_open(windows_name, &handle_, search);
}

void library_search_paths(const char* module_file, const char* windows_name, LibraryPaths* out) {
    if (out == nullptr) return;
    // With no return value, a count of 0 is what the caller sees when an argument is null or the
    // file name cannot be made.
    out->count = 0;
    char file[1024];
    if (module_file == nullptr || windows_name == nullptr || library_file_name(windows_name, file, sizeof file) < 0)
        return;
    backend_library_search_paths(module_file, file, out);
}

int Library::open_loaded(const char* windows_name) {
    if (handle_ != nullptr || windows_name == nullptr || windows_name[0] == '\0') return kInvalid;
    return backend_library_open_loaded(windows_name, &handle_);
}

int Library::file_path(char* out, std::size_t size) const {
    if (handle_ == nullptr || out == nullptr || size == 0) return kInvalid;
    return backend_library_file_path(handle_, out, size);
}

void* Library::symbol(const char* name, int* err) const {
    if (handle_ == nullptr || name == nullptr || name[0] == '\0') {
        if (err != nullptr) *err = kInvalid;
        return nullptr;
    }
    void* p = backend_library_symbol(handle_, name);
    // kNoSymbol means the library was searched in vain; kInvalid above means no search took place.
    if (err != nullptr) *err = p != nullptr ? kOk : kNoSymbol;
    return p;
}

void Library::close() {
    if (handle_ != nullptr) backend_library_close(handle_);
    // Cleared so that a second close() does nothing and open() is accepted again.
    handle_ = nullptr;
}

/* ---- Processes ---- */

Process::~Process() {
    if (handle_ != 0) {
        // kill() leaves handle_ set, so wait() can still use it; the wait is bounded at 5000 ms so
        // that a destructor cannot block for ever on a child.
        kill();
        wait(5000);
    }
}

int Process::spawn(const char* const argv[], const char* stdout_path) {
    if (handle_ != 0 || argv == nullptr || argv[0] == nullptr) return kInvalid;
    return backend_process_spawn(argv, stdout_path, &handle_, &pid_);
}

int Process::wait(unsigned timeout_ms, int* exit_code) {
    if (handle_ == 0) return kInvalid;
    return backend_process_wait(&handle_, timeout_ms, exit_code);
}

int Process::kill() {
    if (handle_ == 0) return kInvalid;
    return backend_process_kill(handle_);
}

int executable_path(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return kTooSmall;
    return backend_executable_path(out, size);
}

int current_folder(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return kTooSmall;
    return backend_current_folder(out, size);
}

int set_env(const char* name, const char* value) {
    // The environment keeps entries as name=value, so a name such as "A=B" would be read back as
    // A. The value goes on unchecked, null included.
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '=') != nullptr) return kInvalid;
    return backend_set_env(name, value);
}

}  // namespace plat
