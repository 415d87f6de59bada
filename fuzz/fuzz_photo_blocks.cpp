// Quenda's photo-block receiver fed from memory: any bytes must give a whole file, or a
// failure that leaves no file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "memory_channel.h"
#include "photo.h"

namespace fs = std::filesystem;

namespace {
// Under the working folder, which the fuzz run removes afterwards.
const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path p = fs::current_path() / "quenda-photo-download";
        fs::create_directories(p);
        return p;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 128;
    const fs::path file = Folder() / "p.jpg";
    quenda::MemoryChannel ch(data + 1, size - 1, nullptr, 0, chunk);
    const int rc = quenda::ReceivePhotoFile(ch, Folder().string().c_str(), "p.jpg");
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (rc != 0 && exists) std::abort();  // a failed download never leaves a partial file
    fs::remove(file, ec);
    return 0;
}
