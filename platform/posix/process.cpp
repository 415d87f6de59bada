// Child processes, the environment and the program's own path on POSIX.
#include "internal.h"
#include "posix/errors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child processes with this process's environment, polls for their end, kills them, and
// reads or changes process-wide state. The handle a spawn gives is the child's pid; wait and kill
// take it back, and wait sets it to 0 once the child is collected or can't be waited for.
extern char** environ;

namespace plat::detail {

int backend_process_spawn(const char* const argv[], const char* stdout_path, std::intptr_t* handle, int* pid_out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    char native[kMaxPath];
    if (stdout_path != nullptr) {
        if (native_path(stdout_path, native, sizeof native) < 0) {
            posix_spawn_file_actions_destroy(&actions);
            return kInvalid;
        }
        // Opened in the child as its descriptor 1, so the caller's own standard output stays as it
        // is.
        posix_spawn_file_actions_addopen(&actions, 1, native, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    char program[kMaxPath];
    if (native_path(argv[0], program, sizeof program) < 0) {
        posix_spawn_file_actions_destroy(&actions);
        return kInvalid;
    }
    pid_t pid = 0;
    int r = posix_spawn(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (r != 0) return errno_to_error(r);
    *handle = pid;
    *pid_out = pid;
    return kOk;
}

int backend_process_wait(std::intptr_t* handle, unsigned timeout_ms, int* exit_code) {
    const std::uint32_t start = tick_count();
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(static_cast<pid_t>(*handle), &status, WNOHANG);
        if (r == static_cast<pid_t>(*handle)) {
            *handle = 0;
            // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives
            // 137.
            if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return kOk;
        }
        if (r < 0 && errno != EINTR) {
            *handle = 0;
            return errno_to_error(errno);
        }
        // Tested after the poll, so a timeout of 0 still looks once. The handle is kept on a
        // timeout, and the caller can wait again.
        if (timeout_ms != kWaitForever && tick_count() - start >= timeout_ms) return kTimedOut;
        sleep_ms(2);
    }
}

// The killed child stays a zombie until backend_process_wait collects it.
int backend_process_kill(std::intptr_t handle) {
    return ::kill(static_cast<pid_t>(handle), SIGKILL) == 0 ? kOk : errno_to_error(errno);
}

int backend_executable_path(char* out, std::size_t size) {
    ssize_t n = ::readlink("/proc/self/exe", out, size);
    if (n < 0) return errno_to_error(errno);
    // readlink cuts silently and adds no terminator, so a full buffer counts as too small; a
    // shorter result leaves room for the '\0'.
    if (static_cast<std::size_t>(n) >= size) return kTooSmall;
    out[n] = '\0';
    return static_cast<int>(n);
}

int backend_current_folder(char* out, std::size_t size) {
    if (::getcwd(out, size) != nullptr) return static_cast<int>(std::strlen(out));
    return errno_to_error(errno);  // ERANGE: too small
}

// A null value removes the variable; an empty one sets it to empty text.
int backend_set_env(const char* name, const char* value) {
    int r = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    return r == 0 ? kOk : errno_to_error(errno);
}

}  // namespace plat::detail

namespace plat {

int current_process_id() { return static_cast<int>(::getpid()); }

void debug_text(const char*) {}  // POSIX has no debugger channel of its own

}  // namespace plat
