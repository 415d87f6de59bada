/*
 * Joins paths and reads or writes whole files through the platform layer.
 */
#include "standins/zennor/files.h"

#include "platform/platform.h"

namespace zennor {

std::string join_path(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

void make_parents(const std::string& folder, const std::string& name) {
    // Shorter prefixes come first, so each parent exists before its child: "a\b\c.jpg" creates
    // "a", then "a\b".
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '\\' || name[i] == '/') plat::create_folder(join_path(folder, name.substr(0, i)).c_str());
}

bool read_file(const std::string& path, std::string* out) {
    plat::File f;
    if (f.open(path.c_str(), plat::OpenMode::read) != plat::kOk) return false;
    out->clear();
    char buf[4096];
    // At most 256 reads of 4096 bytes, 1 MiB; a longer file is cut there and still reported as
    // read.
    for (int guard = 0; guard < 256; ++guard) {  // a control file is a few lines
        const std::ptrdiff_t n = f.read(buf, sizeof buf);
        if (n <= 0) return n == 0;
        out->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void write_file(const std::string& path, const unsigned char* data, std::size_t count) {
    plat::File f;
    if (f.open(path.c_str(), plat::OpenMode::create) != plat::kOk) return;
    // With no bytes the file is still created, empty.
    if (count != 0) f.write(data, count);
}

}  // namespace zennor
