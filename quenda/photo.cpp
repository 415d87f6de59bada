#include "photo.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "keymaterial.h"
#include "call_reason.h"

namespace quenda {

namespace {

// Receives `count` bytes of block `number`; false, with the reason, when fewer came.
bool ReceiveBlockPart(Channel& ch, void* buffer, int count, int number) {
    int stop = 0;
    plat::clear_os_error();
    const int got = RecvAll(ch, buffer, count, &stop);
    if (got == count) return true;
    char why[sizeof SystemSaid::text];
    DescribeStop(why, sizeof why, ch, stop);
    Fail<QR_BLOCK_SHORT>(number, got, count, why);
    return false;
}

// Receives the head of block `number` and checks it; false, with the reason, on a short
// read or a mismatch.
bool ReceiveHead(Channel& ch, wire::FILEHEAD* head, int number) {
    unsigned char raw[wire::kBlockHeadSize] = {};
    if (!ReceiveBlockPart(ch, raw, wire::kBlockHeadSize, number)) return false;
    if (wire::Checksum32(raw, sizeof(wire::FILEHEAD)) != wire::ChecksumAt(raw + wire::kBlockHeadChecksumAt)) {
        Fail<QR_BLOCK_HEAD_SUM>(number);
        return false;
    }
    std::memcpy(head, raw, sizeof *head);
    return true;
}

// The temporary file beside folder\name, created new (its name relative to folder in
// `temp`, and folder\temp in `shown`), no link followed at a folder part: a name taken
// already (by anything, a link included) is passed over for the next one. False, with the
// reason, when none can be.
bool CreateTemporary(plat::File& file, char* temp, std::size_t size, char* shown, std::size_t shown_size,
                     const char* folder, const char* name) {
    static std::atomic<unsigned> counter{0};
    int err = plat::kExists;
    for (int attempt = 0; attempt < 8 && err == plat::kExists; ++attempt) {
        const int n = std::snprintf(temp, size, "%s.~%d-%u", name, plat::current_process_id(), counter.fetch_add(1));
        if (n < 0 || static_cast<std::size_t>(n) >= size) {
            err = plat::kInvalid;
            break;
        }
        plat::clear_os_error();
        err = file.create_new_plain(folder, temp);
        if (err == plat::kOk) return true;
    }
    JoinPath(shown, shown_size, folder, temp);  // cut to fit when it must
    Fail<QR_PHOTO_CREATE>(Shown(shown).text, SystemSaid(err).text);
    return false;
}

// The why of each rule a photo name may break.
PlainReason NameRule(plat::NameRefusal r) {
    switch (r) {
    case plat::NameRefusal::none:
    case plat::NameRefusal::empty: return QR_NAME_EMPTY;
    case plat::NameRefusal::absolute: return QR_NAME_ABSOLUTE;
    case plat::NameRefusal::colon: return QR_NAME_COLON;
    case plat::NameRefusal::climbs: return QR_NAME_CLIMBS;
    case plat::NameRefusal::trailing_dot_or_blank: return QR_NAME_TRAILING;
    case plat::NameRefusal::device: return QR_NAME_DEVICE;
    case plat::NameRefusal::forbidden_char: return QR_NAME_FORBIDDEN;
    case plat::NameRefusal::desktop_ini: return QR_NAME_DESKTOP_INI;
    case plat::NameRefusal::class_id: return QR_NAME_CLASS_ID;
    case plat::NameRefusal::shell_extension: return QR_NAME_SHELL_EXTENSION;
    case plat::NameRefusal::temporary_form: return QR_NAME_TEMPORARY;
    case plat::NameRefusal::folder: return QR_NAME_FOLDER;
    }
    return QR_NAME_EMPTY;
}

}  // namespace

bool JoinPath(char* out, std::size_t size, const char* folder, const char* name) {
    int n = std::snprintf(out, size, "%s\\%s", folder, name);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

namespace {

// `name` as Windows opens it, into out: a name padded with blanks to a column's width, or
// ending in dots, names the file without them. A photo name, the caller's for an upload or
// the service's for a download, is held to one rule: it may name a subfolder (which must
// exist) but never leave its folder, nor be a name Windows or its shell reads as something
// else, nor be longer than PhotoFile holds. False, with the reason naming the rule broken.
bool OpenableName(const char* name, char* out, std::size_t size) {
    const std::size_t n = plat::windows_name_length(name);
    plat::NameRefusal r = plat::NameRefusal::none;
    const bool fits = std::strlen(name) < sizeof(STR8583::PhotoFile) && n < size;
    if (fits) {
        std::memcpy(out, name, n);
        out[n] = '\0';
        r = plat::photo_name_refusal(out);
        if (r == plat::NameRefusal::none) return true;
    }
    char why[256];
    FormatReason(why, sizeof why, fits ? NameRule(r) : PlainReason(QR_NAME_TOO_LONG));
    Fail<QR_PHOTO_NAME>(name, why);
    return false;
}

}  // namespace

int OpenPhotoToSend(PhotoToSend& photo, const char* folder, const char* name) {
    static_assert(sizeof photo.name >= sizeof(STR8583::PhotoFile), "every accepted name fits");
    if (!OpenableName(name, photo.opened, sizeof photo.opened)) return kPhotoCannotOpen;
    std::memcpy(photo.name, name, std::strlen(name) + 1);
    char joined[sizeof photo.shown];
    std::snprintf(joined, sizeof joined, "%s\\%s", folder, photo.opened);  // cut to fit
    const Shown shown(joined);
    plat::copy_text(photo.shown, sizeof photo.shown, shown.text, std::strlen(shown.text));
    // Opened for writing too: a photo marked read-only has never been sent.
    plat::clear_os_error();
    int err = photo.file.open_plain(folder, photo.opened, plat::OpenMode::read_write);
    if (err == plat::kOk) {
        err = photo.file.identity(&photo.identity);
        if (err == plat::kOk && (photo.identity.size < 0 || photo.identity.size > INT32_MAX))
            err = plat::kInvalid;  // a block head cannot announce it
    }
    if (err != plat::kOk) {
        Fail<QR_UPLOAD_OPEN>(photo.shown, SystemSaid(err).text);
        photo.file.close();
        return kPhotoCannotOpen;
    }
    return kPhotoOk;
}

int SendPhotoFile(Channel& ch, PhotoToSend& photo, Deadline* deadline) {
    wire::FILEHEAD head;
    std::memset(&head, 0, sizeof head);
    head.Flag = wire::kBlockFlag;
    static const char kKeyText[] = OZMIC_CHECK_TEXT;
    static_assert(sizeof kKeyText == wire::kBlockKeyTextSize + 1, "the key string fills KeyText");
    std::memcpy(head.KeyText, kKeyText, wire::kBlockKeyTextSize);
    const char* slash = std::strchr(photo.name, '\\');
    const char* base = slash ? slash + 1 : photo.name;
    for (std::size_t i = 0; i < sizeof head.FileName && base[i] != '\0'; ++i) head.FileName[i] = base[i];

    plat::clear_os_error();
    if (const int err = photo.file.rewind(); err != plat::kOk) {
        Fail<QR_UPLOAD_REWIND>(photo.shown, 0, SystemSaid(err).text);
        return kPhotoTransferFailed;
    }
    head.FileLen = static_cast<std::int32_t>(photo.identity.size);
    head.BlockNo = 0;

    unsigned char block[wire::kBlockHeadSize + wire::kBlockData + wire::kChecksumSize];
    for (std::int32_t left = head.FileLen; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(left < wire::kBlockData ? left : wire::kBlockData);
        plat::clear_os_error();
        const std::ptrdiff_t n = photo.file.read(block + wire::kBlockDataAt, want);
        if (n < 0) {
            Fail<QR_UPLOAD_READ>(photo.shown, static_cast<int>(head.BlockNo), SystemSaid(static_cast<int>(n)).text);
            return kPhotoTransferFailed;
        }
        // Shorter now than announced: the heads would promise bytes that never come.
        if (n == 0) {
            Fail<QR_UPLOAD_SHORT>(photo.shown, static_cast<int>(head.BlockNo), static_cast<int>(head.FileLen));
            return kPhotoTransferFailed;
        }
        head.DataLen = static_cast<std::int32_t>(n);
        std::memcpy(block, &head, sizeof head);
        wire::PutChecksum(block + wire::kBlockHeadChecksumAt, wire::Checksum32(block, sizeof head));
        wire::PutChecksum(block + wire::kBlockDataAt + n,
                          wire::Checksum32(block + wire::kBlockDataAt, static_cast<std::size_t>(n)));
        const int total = static_cast<int>(n) + wire::kBlockHeadSize + wire::kChecksumSize;
        int stop = 0;
        plat::clear_os_error();
        const int sent = SendAll(ch, block, total, &stop);
        if (sent != total) {
            char why[sizeof SystemSaid::text];
            DescribeStop(why, sizeof why, ch, stop);
            Fail<QR_UPLOAD_BLOCK>(photo.shown, static_cast<int>(head.BlockNo), sent, why);
            return kPhotoTransferFailed;
        }
        if (deadline != nullptr) deadline->earn(n);  // only what went out earns time
        ++head.BlockNo;
        left -= head.DataLen;
    }
    return kPhotoOk;
}

void DeleteSentPhoto(PhotoToSend& photo, const char* folder) {
    photo.file.close();  // Windows deletes no file that is open without sharing its deletion
    plat::delete_file_if_same(folder, photo.opened, photo.identity);
}

int ReceivePhotoFile(Channel& ch, const char* folder, const char* name, Deadline* deadline) {
    char path[320];
    char stored[sizeof path];
    if (!OpenableName(name, stored, sizeof stored)) return kPhotoCannotStore;
    if (!JoinPath(path, sizeof path, folder, stored)) {
        Fail<QR_PHOTO_CREATE>(Shown(folder).text, plat::error_name(plat::kTooSmall));
        return kPhotoCannotStore;
    }

    wire::FILEHEAD head;
    if (!ReceiveHead(ch, &head, 0)) return kPhotoTransferFailed;
    // The length decides how much may land on disk.
    const std::int32_t declared = head.FileLen;
    if (declared < 0 || declared > kMaxPhotoBytes) {
        Fail<QR_PHOTO_LENGTH>(static_cast<int>(declared), static_cast<int>(kMaxPhotoBytes));
        return kPhotoTransferFailed;
    }
    const int cannot_create = declared == 0 ? kPhotoOk : kPhotoCannotStore;  // an empty photo is not reported
    // Its name is relative to the folder: it, and the rename, reach no folder through a link.
    char temp[sizeof path];
    char shown[sizeof path + sizeof temp];
    plat::File file;
    if (!CreateTemporary(file, temp, sizeof temp, shown, sizeof shown, folder, stored)) return cannot_create;
    JoinPath(shown, sizeof shown, folder, temp);  // as reasons name it

    auto fail = [&] {
        file.close();
        plat::remove_file_plain(folder, temp);  // a partly received file never stays behind
        return kPhotoTransferFailed;
    };
    unsigned char data[wire::kBlockData + wire::kChecksumSize];
    std::int64_t expected = declared;
    for (int blocks = 1; expected > 0; ++blocks) {
        const int number = blocks - 1;
        const std::int32_t n = head.DataLen;
        if (n < 1 || n > wire::kBlockData) {
            Fail<QR_BLOCK_COUNT>(number, static_cast<int>(n));
            return fail();
        }
        if (!ReceiveBlockPart(ch, data, n + wire::kChecksumSize, number)) return fail();
        if (deadline != nullptr) deadline->earn(n);  // only what came earns time, not what is announced
        if (wire::Checksum32(data, static_cast<std::size_t>(n)) != wire::ChecksumAt(data + n)) {
            Fail<QR_BLOCK_DATA_SUM>(number);
            return fail();
        }
        // Whatever a block carries past the announced length is not written. A full disk
        // must not turn into a truncated photo reported as received.
        const std::int32_t keep = n < expected ? n : static_cast<std::int32_t>(expected);
        plat::clear_os_error();
        const std::ptrdiff_t written = file.write(data, static_cast<std::size_t>(keep));
        if (written != keep) {
            Fail<QR_PHOTO_WRITE>(Shown(shown).text,
                                 SystemSaid(written < 0 ? static_cast<int>(written) : plat::kIo).text);
            return fail();
        }
        expected -= n;
        if (expected < 1) break;
        if (blocks == kMaxPhotoBlocks) {
            Fail<QR_BLOCK_TOO_MANY>(kMaxPhotoBlocks);
            return fail();
        }
        if (!ReceiveHead(ch, &head, blocks)) return fail();
    }
    plat::clear_os_error();
    int err = file.close();
    if (err != plat::kOk) {
        Fail<QR_PHOTO_WRITE>(Shown(shown).text, SystemSaid(err).text);
        plat::remove_file_plain(folder, temp);
        return declared == 0 ? kPhotoOk : kPhotoTransferFailed;
    }
    plat::clear_os_error();
    err = plat::replace_file_plain(folder, temp, stored);
    if (err != plat::kOk) {
        Fail<QR_PHOTO_CREATE>(Shown(path).text, SystemSaid(err).text);
        plat::remove_file_plain(folder, temp);
        return cannot_create;
    }
    return kPhotoOk;
}

}  // namespace quenda
