#include "photo.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "keymaterial.h"

namespace quenda {

namespace {

// Receives one block head and checks it; false on a short read or a mismatch.
bool ReceiveHead(Channel& ch, FILEHEAD* head) {
    unsigned char raw[kBlockHeadSize] = {};
    if (RecvAll(ch, raw, kBlockHeadSize) != kBlockHeadSize) return false;
    if (Checksum32(raw, sizeof(FILEHEAD)) != ChecksumAt(raw + kBlockHeadChecksumAt)) return false;
    std::memcpy(head, raw, sizeof *head);
    return true;
}

// The temporary name beside `path`, created new: a name taken already (by anything, a
// link included) is passed over for the next one.
bool CreateTemporary(plat::File& file, char* temp, std::size_t size, const char* path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = std::snprintf(temp, size, "%s.~%d-%u", path, plat::current_process_id(), counter.fetch_add(1));
        if (n < 0 || static_cast<std::size_t>(n) >= size) return false;
        const int err = file.create_new(temp);
        if (err == plat::kOk) return true;
        if (err != plat::kExists) return false;
    }
    return false;
}

}  // namespace

bool JoinPath(char* out, std::size_t size, const char* folder, const char* name) {
    int n = std::snprintf(out, size, "%s\\%s", folder, name);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

int SendPhotoFile(Channel& ch, const char* folder, const char* name) {
    char path[320];
    // The name comes with the record; it may name a subfolder but never leave the folder.
    if (plat::path_leaves_folder(name) || !JoinPath(path, sizeof path, folder, name)) return kPhotoCannotOpen;

    FILEHEAD head;
    std::memset(&head, 0, sizeof head);
    head.Flag = kBlockFlag;
    static const char kKeyText[] = OZMIC_CHECK_TEXT;
    static_assert(sizeof kKeyText == kBlockKeyTextSize + 1, "the key string fills KeyText");
    std::memcpy(head.KeyText, kKeyText, kBlockKeyTextSize);
    const char* slash = std::strchr(name, '\\');
    const char* base = slash ? slash + 1 : name;
    for (std::size_t i = 0; i < sizeof head.FileName && base[i] != '\0'; ++i) head.FileName[i] = base[i];

    plat::File file;
    if (file.open(path, plat::OpenMode::read_write) != plat::kOk) return kPhotoCannotOpen;
    std::int64_t length = file.length();
    if (length < 0 || length > INT32_MAX) return kPhotoCannotOpen;  // a block head cannot announce it
    head.FileLen = static_cast<std::int32_t>(length);
    head.BlockNo = 0;

    unsigned char block[kBlockHeadSize + kBlockData + kChecksumSize];
    for (;;) {
        std::ptrdiff_t n = file.read(block + kBlockDataAt, kBlockData);
        if (n == 0) break;
        if (n < 0) return kPhotoTransferFailed;
        head.DataLen = static_cast<std::int32_t>(n);
        std::memcpy(block, &head, sizeof head);
        PutChecksum(block + kBlockHeadChecksumAt, Checksum32(block, sizeof head));
        PutChecksum(block + kBlockDataAt + n, Checksum32(block + kBlockDataAt, static_cast<std::size_t>(n)));
        const int total = static_cast<int>(n) + kBlockHeadSize + kChecksumSize;
        if (SendAll(ch, block, total) != total) return kPhotoTransferFailed;
        ++head.BlockNo;
    }
    return kPhotoOk;
}

int ReceivePhotoFile(Channel& ch, const char* folder, const char* name) {
    char path[320];
    // The data service chooses this name: it may name a subfolder but never leave the folder.
    if (plat::download_name_refused(name) || !JoinPath(path, sizeof path, folder, name)) return kPhotoCannotStore;

    FILEHEAD head;
    if (!ReceiveHead(ch, &head)) return kPhotoTransferFailed;
    // The length decides how much may land on disk.
    const std::int32_t declared = head.FileLen;
    if (declared < 0 || declared > kMaxPhotoBytes) return kPhotoTransferFailed;
    const int cannot_create = declared == 0 ? kPhotoOk : kPhotoCannotStore;  // an empty photo is not reported
    char temp[sizeof path + 32];
    plat::File file;
    if (!CreateTemporary(file, temp, sizeof temp, path)) return cannot_create;

    auto fail = [&] {
        file.close();
        plat::remove_path(temp);  // a partly received file never stays behind
        return kPhotoTransferFailed;
    };
    unsigned char data[kBlockData + kChecksumSize];
    std::int64_t expected = declared;
    for (int blocks = 1; expected > 0; ++blocks) {
        const std::int32_t n = head.DataLen;
        if (n < 1 || n > kBlockData) return fail();
        if (RecvAll(ch, data, n + kChecksumSize) != n + kChecksumSize) return fail();
        if (Checksum32(data, static_cast<std::size_t>(n)) != ChecksumAt(data + n)) return fail();
        // Whatever a block carries past the announced length is not written. A full disk
        // must not turn into a truncated photo reported as received.
        const std::int32_t keep = n < expected ? n : static_cast<std::int32_t>(expected);
        if (file.write(data, static_cast<std::size_t>(keep)) != keep) return fail();
        expected -= n;
        if (expected < 1) break;
        if (blocks == kMaxPhotoBlocks || !ReceiveHead(ch, &head)) return fail();
    }
    if (file.close() != plat::kOk) {
        plat::remove_path(temp);
        return declared == 0 ? kPhotoOk : kPhotoTransferFailed;
    }
    if (plat::replace_file(temp, path) != plat::kOk) {
        plat::remove_path(temp);
        return cannot_create;
    }
    return kPhotoOk;
}

}  // namespace quenda
