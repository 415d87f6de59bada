// Files and paths on Windows.
#include "win32/common_win.h"

#include <cstdio>
#include <cstring>

namespace plat {

using win32::last_win_error;

int windows_directory(char* out, std::size_t size) {
    char buf[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return kIo;
    if (out == nullptr || n >= size) return kTooSmall;
    std::memcpy(out, buf, n + 1);
    return static_cast<int>(n);
}

WindowsDirectoryOrigin windows_directory_origin() { return WindowsDirectoryOrigin::system; }

static HANDLE file_handle(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

// Windows refuses to write or delete a read-only file; Wine run as root would not, so the
// attribute is checked here as well.
static bool read_only_file(const char* path) {
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY) && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// folder\name into out, each segment of name checked on the way: none may be a link (a
// reparse point) or anything but a folder, as the last one is checked by its opener.
static int plain_path(const char* folder, const char* name, char* out, std::size_t size) {
    const int n = std::snprintf(out, size, "%s\\%s", folder, name);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return kInvalid;
    for (char* p = out + std::strlen(folder) + 1; *p != '\0'; ++p) {
        if (*p != '\\' && *p != '/') continue;
        const char keep = *p;
        *p = '\0';
        const DWORD attr = GetFileAttributesA(out);
        *p = keep;
        if (attr == INVALID_FILE_ATTRIBUTES) return last_win_error();
        if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return kNotPlain;
    }
    return kOk;
}

static FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.write_time = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
    return id;
}

// A plain file on a disk: no folder, no link, no pipe or device behind the handle.
static bool plain_file(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) &&
           !(info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// What stands at the path, before it is opened: a folder or a link cannot be opened as a
// plain file (CreateFileA refuses a folder as access denied). kOk, kNotPlain, or why not.
static int plain_at(const char* path) {
    const DWORD attr = GetFileAttributesA(path);
    if (attr == INVALID_FILE_ATTRIBUTES) return last_win_error();
    return (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ? kNotPlain : kOk;
}

namespace detail {

// A handle of CreateFileA, or the error of a failed one.
static int take_handle(HANDLE h, std::intptr_t* fd) {
    if (h == INVALID_HANDLE_VALUE) return last_win_error();
    *fd = reinterpret_cast<std::intptr_t>(h);
    return kOk;
}

int backend_file_open(const char* path, OpenMode mode, std::intptr_t* fd) {
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    if (mode != OpenMode::read) access |= GENERIC_WRITE;
    if (mode == OpenMode::create) disposition = CREATE_ALWAYS;
    if (mode != OpenMode::read && read_only_file(path)) return kAccess;
    // Shared for reading and writing, as the C runtime opens files.
    return take_handle(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr),
                       fd);
}

int backend_file_create_new(const char* path, std::intptr_t* fd) {
    // CREATE_NEW fails on anything at the path; FILE_FLAG_OPEN_REPARSE_POINT keeps a link
    // there from being followed should it ever get that far.
    return take_handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                       fd);
}

std::ptrdiff_t backend_file_read(std::intptr_t fd, void* buffer, std::size_t count) {
    DWORD chunk = count > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(count), got = 0;
    if (!ReadFile(file_handle(fd), buffer, chunk, &got, nullptr)) return last_win_error();
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t backend_file_write(std::intptr_t fd, const void* data, std::size_t count) {
    std::size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < count) {
        std::size_t left = count - done;
        DWORD chunk = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(left), put = 0;
        if (!WriteFile(file_handle(fd), p + done, chunk, &put, nullptr))
            return done > 0 ? static_cast<std::ptrdiff_t>(done) : last_win_error();
        if (put == 0) break;
        done += put;
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::int64_t backend_file_length(std::intptr_t fd) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_handle(fd), &size)) return kIo;
    return size.QuadPart;
}

int backend_file_close(std::intptr_t fd) { return CloseHandle(file_handle(fd)) ? kOk : kIo; }

int backend_file_open_plain(const char* folder, const char* name, OpenMode mode, std::intptr_t* fd) {
    char path[kMaxPath];
    int err = plain_path(folder, name, path, sizeof path);
    if (err == kOk) err = plain_at(path);
    if (err != kOk) return err;
    DWORD access = GENERIC_READ;
    if (mode != OpenMode::read) {
        if (read_only_file(path)) return kAccess;
        access |= GENERIC_WRITE;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused; others may
    // still write, rename or delete the file meanwhile, as on POSIX.
    HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_win_error();
    BY_HANDLE_FILE_INFORMATION info;
    if (!plain_file(h, &info)) {
        CloseHandle(h);
        return kNotPlain;
    }
    *fd = reinterpret_cast<std::intptr_t>(h);
    return kOk;
}

int backend_file_create_new_plain(const char* folder, const char* name, std::intptr_t* fd) {
    char path[kMaxPath];
    const int err = plain_path(folder, name, path, sizeof path);
    if (err != kOk) return err;
    return backend_file_create_new(path, fd);
}

int backend_file_identity(std::intptr_t fd, FileIdentity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file_handle(fd), &info)) return kIo;
    *out = identity_of(info);
    return kOk;
}

int backend_file_rewind(std::intptr_t fd) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(file_handle(fd), zero, nullptr, FILE_BEGIN) ? kOk : last_win_error();
}

int backend_delete_file_if_same(const char* folder, const char* name, const FileIdentity& id) {
    char path[kMaxPath];
    int err = plain_path(folder, name, path, sizeof path);
    if (err != kOk) return err;
    err = plain_at(path);
    if (err != kOk) return err == kNotPlain ? kChanged : err;
    if (read_only_file(path)) return kAccess;
    HANDLE h = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_win_error();
    BY_HANDLE_FILE_INFORMATION info;
    if (!plain_file(h, &info) || !(identity_of(info) == id)) {
        CloseHandle(h);
        return kChanged;
    }
    // Marked for deletion through the handle that was compared, so no file put there in
    // between is taken instead. Systems before Vista lack the call: there the name is
    // deleted right after the comparison.
    using SetInfoFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    static const auto set_info = reinterpret_cast<SetInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    if (set_info != nullptr) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        err = set_info(h, FileDispositionInfo, &disposition, sizeof disposition) ? kOk : last_win_error();
        CloseHandle(h);
        return err;
    }
    CloseHandle(h);
    return DeleteFileA(path) ? kOk : last_win_error();
}

int backend_delete_file(const char* path) {
    if (read_only_file(path)) return kAccess;
    return DeleteFileA(path) ? kOk : last_win_error();
}

int backend_remove_path(const char* path) {
    DWORD attr = GetFileAttributesA(path);
    if (attr == INVALID_FILE_ATTRIBUTES) return last_win_error();
    if ((attr & FILE_ATTRIBUTE_READONLY) && !(attr & FILE_ATTRIBUTE_DIRECTORY)) return kAccess;
    BOOL ok = (attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
    return ok ? kOk : last_win_error();
}

int backend_replace_file(const char* from, const char* to) {
    if (read_only_file(to)) return kAccess;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? kOk : last_win_error();
}

int backend_replace_file_plain(const char* folder, const char* from, const char* to) {
    char from_path[kMaxPath], to_path[kMaxPath];
    int err = plain_path(folder, from, from_path, sizeof from_path);
    if (err == kOk) err = plain_path(folder, to, to_path, sizeof to_path);
    if (err != kOk) return err;
    return backend_replace_file(from_path, to_path);
}

int backend_remove_file_plain(const char* folder, const char* name) {
    char path[kMaxPath];
    const int err = plain_path(folder, name, path, sizeof path);
    if (err != kOk) return err;
    // DeleteFileA removes a link itself, never its target; a folder it refuses.
    if (read_only_file(path)) return kAccess;
    return DeleteFileA(path) ? kOk : last_win_error();
}

int backend_set_read_only(const char* path, bool on) {
    DWORD attr = GetFileAttributesA(path);
    if (attr == INVALID_FILE_ATTRIBUTES) return last_win_error();
    attr = on ? (attr | FILE_ATTRIBUTE_READONLY) : (attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (attr == 0) attr = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesA(path, attr) ? kOk : last_win_error();
}

// True when the file's owner is neither this process's user nor the owner its new objects get
// (an elevated administrator's files belong to the Administrators group). Fixed buffers: the
// log is written on a transaction's path, which takes nothing from the heap. A file whose
// owner cannot be read is taken as the user's own, as the system's access check has let it be
// opened for appending.
static bool owned_by_another(HANDLE file, char* owner_text, std::size_t size) {
    alignas(8) unsigned char sd[512];
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, sd, sizeof sd, &needed)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr) return false;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    alignas(8) unsigned char user[256], default_owner[256];
    DWORD n = 0;
    const bool mine = (GetTokenInformation(token, TokenUser, user, sizeof user, &n) &&
                       EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) ||
                      (GetTokenInformation(token, TokenOwner, default_owner, sizeof default_owner, &n) &&
                       EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner)->Owner));
    CloseHandle(token);
    if (!mine) {
        DWORD name_size = static_cast<DWORD>(size), domain_size = 64;
        char domain[64];
        SID_NAME_USE use;
        if (!LookupAccountSidA(nullptr, owner, owner_text, &name_size, domain, &domain_size, &use))
            std::snprintf(owner_text, size, "another account");
    }
    return !mine;
}

int backend_append_file(const char* path, const void* data, std::size_t count) {
    const DWORD size = static_cast<DWORD>(count);
    if (size != count) return kInvalid;  // more than one WriteFile can take
    if (read_only_file(path)) return kAccess;
    // With only FILE_APPEND_DATA every write lands at the end, whoever else appends. Wine
    // implements that as "seek to the end, then write", which loses entries when writers
    // race, so appenders also take a lock on one byte far beyond any data (readers of the
    // file never meet it) for the length of the write.
    // The log lies in the current folder, where someone else may have put a link under its
    // name: the name itself is opened, never what a reparse point leads to, and refused if it
    // is one.
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_win_error();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        const int err = last_win_error();
        CloseHandle(h);
        return err;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return kNotPlain;
    }
    char owner[128];
    if (owned_by_another(h, owner, sizeof owner)) {
        // Lines appended there would speak in that user's name.
        char text[192];
        std::snprintf(text, sizeof text, "the file belongs to another user (%s)", owner);
        note_os_text(text);
        CloseHandle(h);
        return kAccess;
    }
    OVERLAPPED lock_at{};
    lock_at.Offset = 0xFFFFFFFEu;
    lock_at.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at) != 0;
    DWORD written = 0;
    BOOL ok = WriteFile(h, data, size, &written, nullptr);
    int err = !ok ? last_win_error() : (written == size ? kOk : kIo);
    if (locked) UnlockFileEx(h, 0, 1, 0, &lock_at);
    if (!CloseHandle(h) && err == kOk) err = kIo;
    return err;
}

int backend_create_folder(const char* path) { return CreateDirectoryA(path, nullptr) ? kOk : last_win_error(); }

int backend_path_kind(const char* path, PathKind* out) {
    const DWORD attr = GetFileAttributesA(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return last_win_error();
        *out = PathKind::missing;
        return kOk;
    }
    *out = (attr & FILE_ATTRIBUTE_REPARSE_POINT) ? PathKind::link
           : (attr & FILE_ATTRIBUTE_DIRECTORY)   ? PathKind::folder
                                                 : PathKind::file;
    return kOk;
}

}  // namespace detail
}  // namespace plat
