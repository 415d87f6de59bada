/* The stand-in's files: paths in the Windows form the platform layer takes on every
 * system (joined with a backslash), and whole-file reads and writes. */
#ifndef ZENNOR_FILES_H
#define ZENNOR_FILES_H

#include <cstddef>
#include <string>

namespace zennor {

std::string join_path(const std::string& folder, const std::string& name);
/* Creates the subfolders a confined relative name needs below `folder`. */
void make_parents(const std::string& folder, const std::string& name);
/* A small file (a control file) whole: false when it cannot be opened or read. */
bool read_file(const std::string& path, std::string* out);
/* Creates or truncates `path` with the bytes; a file that cannot be made is skipped. */
void write_file(const std::string& path, const unsigned char* data, std::size_t count);

}  // namespace zennor

#endif
