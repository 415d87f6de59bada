// The photo stages of an exchange: blocks received after the request frame, stored whole
// or not at all, and the photo chosen for an answer and sent block by block after it.
#include "standins/zennor/service.h"

#include <cstring>
#include <filesystem>
#include <optional>

#include "bodywalk.h"
#include "keymaterial.h"
#include "membernames.h"
#include "standins/zennor/exchange.h"
#include "standins/zennor/files.h"
#include "standins/zennor/frame.h"
#include "standins/zennor/spoil.h"

namespace zennor {
namespace {

constexpr std::uint32_t kMaxUploadBytes = 16u << 20;  // a photo; not a disk filler

// Whether the answer list of the record's code carries the member: what a terminal can read
// of it. The list is walked as the packer walks it.
bool answer_carries(const STR8583& rec, const char* member) {
    const MENUCON* menu = FindMenuCon(rec.TrCd);
    const ozmic::MemberInfo* m = ozmic::find_member(member);
    if (menu == nullptr || m == nullptr) return false;
    bool noEnd = false;
    return WalkList(menu->RetArray, &noEnd,
                    [&](int, int position, const FIELDDEF&) { return position == m->position ? 1 : 0; }) != 0;
}

}  // namespace

// A photo being uploaded: where it goes and what has come of it.
struct Service::Upload {
    BlockHead head;
    std::string name;  // stored under this, below the store folder
    std::string path;  // the file it is received into
    plat::File out;
    std::string counts;
    std::uint32_t total = 0;
};

// -- photo blocks follow the frame until the terminal shuts down its sending side. Returns
// why the upload failed, "" when it was stored or there was none.
std::string Service::receive_upload(Exchange& x, const Request& r, bool not_run) {
    unsigned char bh[kBlockHeadBytes];
    const std::size_t first = x.recv_exact(bh, sizeof bh);
    if (first == 0) return "";
    Upload u;
    std::string error = first != sizeof bh ? "short block head" : check_block_head(bh, &u.head);
    if (error.empty()) error = open_upload(x, r, u);
    if (error.empty()) error = receive_blocks(x, bh, u);
    if (!u.counts.empty()) x.field("blocks", u.counts);
    u.out.close();
    if (error.empty() && not_run) error = "not run";
    if (error.empty()) {
        if (std::optional<Fault> uf = faults_.take(r.trcd, FaultGroup::upload)) {
            x.field("upload-fault", fault_name(uf->kind));
            error = "refused";
        }
    }
    if (error.empty()) error = store_upload(u);
    if (error.empty()) {
        x.field("stored", u.name);
        x.field("bytes", std::to_string(u.total));
    } else if (!u.path.empty()) {
        plat::remove_path(u.path.c_str());  // nothing half-written stays behind
    }
    return error;
}

// Where the announced photo goes, and the file it is received into: "" or why it is refused.
std::string Service::open_upload(Exchange& x, const Request& r, Upload& u) {
    x.field("photo-in", u.head.name);
    // Stored under the request's PhotoFile when it names one, so subfolders survive.
    u.name = r.known && r.rec.PhotoFile[0] != '\0'
                 ? std::string(r.rec.PhotoFile, strnlen(r.rec.PhotoFile, sizeof r.rec.PhotoFile))
                 : u.head.name;
    if (!r.known) return "request under an unknown key";
    if (plat::path_leaves_folder(u.name.c_str())) return "name leaves the folder";
    if (u.head.length == 0 || u.head.length > kMaxUploadBytes) return "file length " + std::to_string(u.head.length);
    make_parents(config_.store_dir, u.name);
    // Received under a name of this exchange and renamed once whole: an abandoned
    // attempt served late must not truncate or remove what a repeat stored.
    u.path = join_path(config_.store_dir, u.name) + ".part-" + std::to_string(x.number);
    if (u.out.open(u.path.c_str(), plat::OpenMode::create) != plat::kOk) return "cannot create " + u.name;
    return "";
}

// The blocks, the first head already read into bh, until the announced length has come.
std::string Service::receive_blocks(Exchange& x, unsigned char* bh, Upload& u) {
    unsigned char data[kMaxBlockData + kSumBytes];
    for (int block = 0;; ++block) {
        if (block > 0) {
            if (x.recv_exact(bh, kBlockHeadBytes) != kBlockHeadBytes) return "short block head";
            const std::string bad = check_block_head(bh, &u.head);
            if (!bad.empty()) return bad;
        }
        if (u.head.count < 1 || u.head.count > static_cast<std::int32_t>(kMaxBlockData))
            return "block count " + std::to_string(u.head.count);
        const std::size_t n = static_cast<std::size_t>(u.head.count);
        if (x.recv_exact(data, n + kSumBytes) != n + kSumBytes) return "short block data";
        if (checksum32(data, n) != get_le32(data + n)) return "block data checksum";
        if (u.out.write(data, n) != static_cast<std::ptrdiff_t>(n)) return "cannot write " + u.name;
        u.counts.append(u.counts.empty() ? "" : ",")
            .append(std::to_string(u.head.count))
            .append("/")
            .append(std::to_string(u.head.number));
        u.total += static_cast<std::uint32_t>(n);
        if (u.total >= u.head.length) return "";
    }
}

// The received file under its own name: "" or why not.
std::string Service::store_upload(const Upload& u) {
    char from[1024], to[1024];
    std::error_code ec;
    if (plat::native_path(u.path.c_str(), from, sizeof from) < 0 ||
        plat::native_path(join_path(config_.store_dir, u.name).c_str(), to, sizeof to) < 0)
        ec = std::make_error_code(std::errc::filename_too_long);
    else std::filesystem::rename(from, to, ec);  // replaces an older copy
    return ec ? "cannot store " + u.name : "";
}

// -- a photo follows when the answer, as the terminal will read it, names one we hold. The
// terminal reads what the code's answer list carries, so that decides, not the record. An
// answer that says a photo follows when none does would fail the terminal's download: the
// flag is set from what is sent, and without the flag in the list nothing follows. Returns
// the photo, "" for none; *refused: a name that leaves the photo folder.
std::string Service::choose_photo(STR8583& ans, std::string* refused) {
    const bool names = answer_carries(ans, "PhotoFile");
    const bool flags = answer_carries(ans, "PhotoYesNo");
    const std::string name =
        names ? std::string(ans.PhotoFile, strnlen(ans.PhotoFile, FieldValueLimit(DT_TEXT, sizeof ans.PhotoFile)))
              : std::string();
    if (name.empty() && !(flags && ans.PhotoYesNo == '1')) return "";
    std::string photo;
    plat::File probe;
    if (name.empty()) {
    } else if (plat::path_leaves_folder(name.c_str())) {
        *refused = name;
    } else if (probe.open(join_path(config_.photo_dir, name).c_str(), plat::OpenMode::read) == plat::kOk) {
        photo = name;
    }
    ans.PhotoYesNo = photo.empty() ? '0' : '1';
    return flags ? photo : std::string();
}

// -- the photo, block by block. False when the exchange ends here.
bool Service::send_photo(Exchange& x, const std::string& trcd, const std::string& photo) {
    std::optional<Fault> pf = faults_.take(trcd, FaultGroup::photo_out);
    if (pf) x.field("photo-fault", fault_name(pf->kind));
    plat::File in;
    if (in.open(join_path(config_.photo_dir, photo).c_str(), plat::OpenMode::read) != plat::kOk) {
        x.field("result", "photo vanished");
        return false;
    }
    const std::int64_t length = in.length();
    const std::string announced = announced_name(photo);
    unsigned char piece[kMaxBlockData];
    std::int32_t number = 0;
    std::string counts;
    std::uint32_t sent_total = 0;
    for (;;) {
        const std::ptrdiff_t n = in.read(piece, sizeof piece);
        if (n < 0) {
            x.field("result", "photo read failed");
            return false;
        }
        if (n == 0 && number > 0) break;
        std::vector<unsigned char> block = encode_block(announced, OZMIC_CHECK_TEXT, static_cast<std::uint32_t>(length),
                                                        number, piece, static_cast<std::int32_t>(n));
        if (n == 0) block.resize(kBlockHeadBytes);  // an empty photo is a head alone
        if (pf && number == 0 && !spoil_first_block(x, *pf, block, static_cast<std::size_t>(n))) return false;
        if (!send_block(x, pf, block)) {
            x.field("result", "photo send failed");
            return false;
        }
        counts.append(counts.empty() ? "" : ",").append(std::to_string(n)).append("/").append(std::to_string(number));
        sent_total += static_cast<std::uint32_t>(n);
        ++number;
        if (n == 0) break;
    }
    x.field("photo-out", photo);
    x.field("photo-out-blocks", counts);
    x.field("photo-out-bytes", std::to_string(sent_total));
    return true;
}

}  // namespace zennor
