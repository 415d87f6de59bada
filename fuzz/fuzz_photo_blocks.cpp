// Quenda's photo-block receiver fed from memory: any bytes must give a whole file, or a
// failure that leaves no file behind; and whatever name the data service chooses, nothing is
// written outside the download folder or under a name the download name check refuses (the
// name taken as Windows opens it, without the blanks and dots it ends in).
//
// Input: a chunk byte (receive in pieces of 1 + low 7 bits bytes); when its high bit is set,
// a name length byte (mod 41) and that many bytes of name follow (else the name is "p.jpg");
// then the bytes the data service sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "memory_channel.h"
#include "photo.h"

namespace fs = std::filesystem;

namespace {
// Under the working folder, which the fuzz run removes afterwards; the folder holds the
// download folder and nothing else.
const fs::path& Work() {
    static const fs::path work = [] {
        fs::path p = fs::current_path() / "quenda-photo-fuzz";
        fs::create_directories(p / "down");
        return p;
    }();
    return work;
}

bool OnlyTheDownloadFolder() {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(Work(), ec), end; !ec && it != end; it.increment(ec))
        if (++n > 1 || it->path().filename() != "down") return false;
    return !ec && n == 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 128;
    std::string name = "p.jpg";
    std::size_t at = 1;
    if (data[0] & 0x80) {
        if (size < 2) return 0;
        const std::size_t len = data[1] % 41;  // PhotoFile holds at most 40 characters
        if (size < 2 + len) return 0;
        name.assign(reinterpret_cast<const char*>(data + 2), len);
        name = name.c_str();  // the member is a C text: it ends at its first zero byte
        at = 2 + len;
    }
    const fs::path down = Work() / "down";
    quenda::MemoryChannel ch(data + at, size - at, nullptr, 0, chunk);
    const int rc = quenda::ReceivePhotoFile(ch, down.string().c_str(), name.c_str());
    if (rc != 0 && rc != -1 && rc != -2) std::abort();
    const std::string opened = name.substr(0, plat::windows_name_length(name.c_str()));
    if (plat::download_name_refused(opened.c_str()) && (rc != -2 || ch.consumed() != 0)) std::abort();
    if (!OnlyTheDownloadFolder()) std::abort();  // a name climbed out of the folder
    std::error_code ec;
    std::size_t files = 0;
    for (fs::recursive_directory_iterator it(down, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) ++files;
    if (rc != 0 && files != 0) std::abort();  // a failed download never leaves a partial file
    if (rc == 0 && files > 1) std::abort();   // nor does a whole one leave its temporary file
    for (fs::directory_iterator it(down, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        fs::remove_all(it->path(), e2);
    }
    return 0;
}
