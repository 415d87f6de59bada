/* The platform layer's files and paths (platform.h includes it; the conventions there
 * hold: results are kOk or a negative error value, paths are written the Windows way). */
#ifndef CC_PLATFORM_FILES_H
#define CC_PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>

namespace plat {

/* What tells a file from another one and from its own earlier state: the volume and the
 * file's number on it (POSIX: device and inode; Windows: volume serial and file index), its
 * length and its last write time. */
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = -1;
    std::int64_t write_time = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
    read,       /* existing file, read only */
    read_write, /* existing file, read and write; never creates */
    create,     /* create, or truncate an existing file; read and write */
};

/* A file opened in binary mode; other processes may read and write it meanwhile. A file
 * marked read-only (POSIX: no owner write permission) cannot be opened for writing, also
 * by root, as on Windows. */
class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;

    /* kOk; kInvalid (bad path, or already open); kNotFound; kAccess; kIo. */
    int open(const char* path, OpenMode mode);
    /* Creates a file that did not exist, for reading and writing, readable and writable by
     * its owner only (POSIX mode 0600). Whatever stands at the path, a symbolic link
     * included, is neither followed nor touched: kExists. kOk; kInvalid; kExists;
     * kNotFound (the folder is missing); kAccess; kIo. */
    int create_new(const char* path);
    /* Opens folder\name, an existing plain file, to read (OpenMode::read) or to read and
     * write (OpenMode::read_write), without following a link in name: a link, a folder, a
     * FIFO or a device at any segment of name gives kNotPlain, and the last one is never
     * opened then (the folder itself may be reached through links). kOk; kInvalid;
     * kNotFound; kNotPlain; kAccess; kIo. */
    int open_plain(const char* folder, const char* name, OpenMode mode);
    /* Creates folder\name as create_new does, following no link at a folder part of name:
     * a link or anything but a folder there gives kNotPlain, and nothing is created (the
     * folder itself may be reached through links). kOk; kInvalid; kExists; kNotFound;
     * kNotPlain; kAccess; kIo. */
    int create_new_plain(const char* folder, const char* name);
    /* What delete_file_if_same compares. kOk; kInvalid; kIo. */
    int identity(FileIdentity* out) const;
    /* Back to the first byte. kOk; kInvalid; kIo. */
    int rewind();
    /* Bytes read (0 at the end), or kInvalid, kIo. */
    std::ptrdiff_t read(void* buffer, std::size_t count);
    /* Bytes written, or kInvalid, kAccess, kIo. */
    std::ptrdiff_t write(const void* data, std::size_t count);
    /* The file's length in bytes, or kInvalid, kIo. */
    std::int64_t length() const;
    bool is_open() const { return fd_ != -1; }
    /* Closes the file; kOk also when none is open; kIo when the close failed. */
    int close();

private:
    std::intptr_t fd_ = -1;
};

/* Deletes folder\name only while it is still the file `id` describes, following no link in
 * name (as File::open_plain). kOk; kChanged (another file, or a changed one, stands there:
 * it stays); kNotFound; kNotPlain; kAccess (read-only, no permission); kInvalid; kIo. */
int delete_file_if_same(const char* folder, const char* name, const FileIdentity& id);

/* Deletes a file (DeleteFileA). kOk; kNotFound; kAccess (read-only on Windows, a folder,
 * or no permission); kInvalid. Windows refuses while the file is open, POSIX does not. */
int delete_file(const char* path);

/* Removes a file or an empty folder (the C library's remove). kOk; kNotFound; kAccess;
 * kInvalid; kIo. */
int remove_path(const char* path);

/* Renames a file to `to` in the same folder, replacing in one step whatever file stands
 * there (POSIX rename; Windows MoveFileExA with MOVEFILE_REPLACE_EXISTING): a reader sees
 * the old file or the new one, never a part. A symbolic link at `to` is replaced, not
 * followed. kOk; kNotFound; kAccess (a folder or a read-only file at `to`, no permission);
 * kInvalid; kIo. */
int replace_file(const char* from, const char* to);

/* replace_file for folder\from and folder\to, following no link at a folder part of
 * either name (as File::create_new_plain): kNotPlain, and nothing is renamed. kOk;
 * kNotFound; kNotPlain; kAccess; kInvalid; kIo. */
int replace_file_plain(const char* folder, const char* from, const char* to);

/* Removes the file folder\name, following no link at a folder part of name (kNotPlain); a
 * link at the name itself is removed, never what it leads to. kOk; kNotFound; kNotPlain;
 * kAccess (read-only on Windows, a folder, no permission); kInvalid; kIo. */
int remove_file_plain(const char* folder, const char* name);

/* Marks a file read-only or writable again (Windows: the read-only attribute; POSIX: the
 * write permissions). kOk; kNotFound; kAccess; kInvalid. */
int set_read_only(const char* path, bool on);

/* Appends count bytes to a file, creating it when missing (POSIX mode 0600), in one write
 * that the system keeps whole against other appenders (Windows: FILE_APPEND_DATA; POSIX:
 * O_APPEND); no heap. A symbolic link or other reparse point at the path is never followed,
 * nor a FIFO or device written to: kNotPlain. Another user's file is not written to either
 * (POSIX: its owner is not the effective user; Windows: its owner is neither the token's
 * user nor its default owner): kAccess, with what the system said naming the owner. kOk;
 * kNotFound (the folder is missing); kNotPlain; kAccess (read-only, a folder, another
 * user's, no permission); kInvalid; kIo (also a short write). */
int append_file(const char* path, const void* data, std::size_t count);

/* Creates one folder. kOk; kExists; kNotFound (the parent is missing); kAccess; kInvalid. */
int create_folder(const char* path);

/* True when a relative name would leave the folder it is joined to, or would not name a
 * plain file there on Windows; such a name is refused alike on every platform: empty, a ".."
 * segment, an absolute path, a drive letter ("C:"), a leading slash or backslash, a last
 * segment that names a folder ("sub\", "sub\."); a device name as a segment (CON, PRN,
 * AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with any extension, in any case); a character
 * Windows forbids (< > : " | ? * and bytes below 0x20); a segment ending in a dot or a blank.
 * Segments are split at both '/' and '\'. Check a name as Windows opens it (without what
 * windows_name_length drops). */
bool path_leaves_folder(const char* name);

/* The length of a file name as Windows opens it: without the blanks and dots it ends in
 * ("photo.jpg  " and "photo.jpg." open "photo.jpg"; "sub\.." becomes "sub\", which
 * path_leaves_folder refuses). A name padded to a fixed width by a database column so names
 * the file it did on Windows, on every platform. 0 for null. */
std::size_t windows_name_length(const char* name);

/* True when a name the data service chooses for a download must not be written: it leaves
 * its folder (path_leaves_folder), or a file browser acts on such a file when it shows the
 * folder or when the file is opened: "desktop.ini" or a class id for an extension (".{...}",
 * a shell folder) as any segment; a last segment whose extension the shell runs, installs,
 * follows or mounts (programs, scripts, installers, shortcuts and other shell files, data
 * links, web archives, disk images: .exe, .bat, .js, .msi, .lnk, .url, .scf, .library-ms,
 * .udl, .mht, .iso, .vhd and the rest of the list in common_paths.cpp); or a last segment in
 * the form of a download's own temporary file, "<name>.~<pid>-<n>". Compared without regard
 * to case, and as Windows keeps a segment: without trailing dots and blanks. Photos are
 * images, so no such name is a photo. Quenda holds uploads to the same rule, so that one
 * rule says which photo names there are (photo_name_refusal). */
bool download_name_refused(const char* name);

/* What stands at a path; a link (POSIX: a symbolic link; Windows: a reparse point) as
 * its last segment is not followed. */
enum class PathKind { missing, file, folder, link, other };
/* kOk (*out set; missing when nothing is there); kInvalid; kAccess or kIo when the system
 * cannot tell (a folder on the way that cannot be searched). */
int path_kind(const char* path, PathKind* out);

/* Which rule of download_name_refused a name breaks (the first one met), or none. */
enum class NameRefusal {
    none,
    empty,
    absolute,              /* a leading slash or backslash */
    colon,                 /* a drive letter or an alternate stream */
    climbs,                /* a ".." segment (or one Windows reads as such) */
    trailing_dot_or_blank, /* a segment ending in a dot or a blank */
    device,                /* a device name as a segment */
    forbidden_char,        /* < > " | ? * or a byte below 0x20 */
    folder,                /* the name ends in a separator or "\.": the folder, not a file */
    desktop_ini,
    class_id,
    shell_extension,
    temporary_form,
};
/* The one rule of photo names, for uploads and downloads alike: download_name_refused's,
 * with the first rule the name breaks. */
NameRefusal photo_name_refusal(const char* name);

/* Copies a Windows-style path with the backend's separators (POSIX: '\' -> '/').
 * Returns its length, or kInvalid, kTooSmall. */
int native_path(const char* path, char* out, std::size_t size);

}  // namespace plat

#endif
