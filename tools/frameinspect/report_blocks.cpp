// The report's photo blocks: each head and its data checked in turn, and whether they add up
// to the file the first head announces.
#include <cstring>

#include "tools/frameinspect/common.h"
#include "tools/frameinspect/report.h"

namespace inspect::detail {

namespace {

// Blocks shown one by one; the rest are still checked, and summed up in one line.
constexpr int kMaxBlocksShown = 1024;

}  // namespace

// base: where p lies in the input, for the offsets shown. The first kMaxBlocksShown
// blocks are shown one by one; the rest are checked alike and summed up in one line, so
// no input makes the report much longer than the largest photo's.
void Inspector::blocks(const unsigned char* p, std::size_t n, std::size_t base) {
    BlockTally t;
    while (t.at < n && block(p, n, base, &t)) {}
    if (t.count > 0) blocks_summary(n, t);
}

// The block at t->at: false when the walk over the blocks ends with it.
bool Inspector::block(const unsigned char* p, std::size_t n, std::size_t base, BlockTally* t) {
    const std::size_t left = n - t->at;
    if (left < kBlockHead) {
        fail("truncated block head at byte %lu: %lu bytes, a head and its checksum take 80",
             static_cast<unsigned long>(base + t->at), static_cast<unsigned long>(left));
        return false;
    }
    const unsigned char* h = p + t->at;
    const BlockFields f{le32(h + wire::kBlockFileLenAt), static_cast<std::int32_t>(le32(h + wire::kBlockNoAt)),
                        static_cast<std::int32_t>(le32(h + wire::kBlockDataLenAt))};
    block_head(h, f, base, t);
    t->at += kBlockHead;
    if (t->count == 0 && f.length == 0 && f.count == 0) {
        say(out_, "  an empty file: the head alone, no data\n");
        ++t->count;
        t->complete = true;
        return false;
    }
    if (f.count < 1 || f.count > kMaxBlockData) {
        fail("block %d: count %ld is outside 1..1024, the data cannot be delimited", t->count,
             static_cast<long>(f.count));
        ++t->count;
        return false;
    }
    return block_data(p, n, f, t);
}

// Shows the head (or tallies it, past the blocks shown) and takes the file length from the first.
void Inspector::block_head(const unsigned char* h, const BlockFields& f, std::size_t base, BlockTally* t) {
    const bool shown = t->count < kMaxBlocksShown;
    if (shown) {
        const unsigned char* name = h + wire::kBlockFileNameAt;
        const unsigned char* key = h + wire::kBlockKeyTextAt;
        const std::size_t name_len = strnlen(reinterpret_cast<const char*>(name), wire::kBlockFileNameSize);
        say(out_, "block %d at byte %lu: name %s, file length %lu, number %ld, count %ld\n", t->count,
            static_cast<unsigned long>(base + t->at), quoted(name, name_len).c_str(),
            static_cast<unsigned long>(f.length), static_cast<long>(f.number), static_cast<long>(f.count));
        say(out_, "  marker %s, key string %s\n", one_char(h[wire::kBlockFlagAt]).c_str(),
            o_.show_secrets ? quoted(key, strnlen(reinterpret_cast<const char*>(key), wire::kBlockKeyTextSize)).c_str()
                            : kMasked);
        if (!checksum("  head checksum", h, kFileHead)) fail("block %d: the head checksum does not hold", t->count);
    } else {
        ++t->hidden;
        if (sum32(h, kFileHead) != le32(h + kFileHead)) ++t->bad_heads;
    }
    if (t->count == 0) {
        t->announced = f.length;
    } else if (f.length != t->announced) {
        if (shown) say(out_, "  (this head announces a different file length; receivers read the first head's only)\n");
        else ++t->other_lengths;
    }
}

// The block's data at t->at, its checksum checked: false when the walk ends with it.
bool Inspector::block_data(const unsigned char* p, std::size_t n, const BlockFields& f, BlockTally* t) {
    const std::size_t dn = static_cast<std::size_t>(f.count);
    if (n - t->at < dn + wire::kChecksumSize) {
        fail("block %d: truncated data: count %ld needs %lu bytes with its checksum, %lu follow", t->count,
             static_cast<long>(f.count), static_cast<unsigned long>(dn + wire::kChecksumSize),
             static_cast<unsigned long>(n - t->at));
        ++t->count;
        return false;
    }
    const unsigned char* data = p + t->at;
    if (t->count < kMaxBlocksShown) {
        if (!checksum("  data checksum", data, dn)) fail("block %d: the data checksum does not hold", t->count);
        say(out_, "  data %s\n", hex(data, dn).c_str());
    } else {
        if (sum32(data, dn) != le32(data + dn)) ++t->bad_data;
        t->hidden_bytes += dn;
    }
    t->at += dn + wire::kChecksumSize;
    t->total += dn;
    ++t->count;
    if (t->total >= t->announced) {
        t->complete = true;
        return false;
    }
    return true;
}

void Inspector::blocks_summary(std::size_t n, const BlockTally& t) {
    if (t.hidden > 0) {
        say(out_,
            "... %d more blocks not shown (blocks %d to %d, %llu data bytes): %d with a bad head checksum, "
            "%d with a bad data checksum, %d announcing another file length\n",
            t.hidden, kMaxBlocksShown, kMaxBlocksShown + t.hidden - 1, static_cast<unsigned long long>(t.hidden_bytes),
            t.bad_heads, t.bad_data, t.other_lengths);
        if (t.bad_heads > 0 || t.bad_data > 0)
            fail("%d of the blocks not shown fail a checksum", t.bad_heads + t.bad_data);
    }
    say(out_, "blocks: %d, data bytes %llu, announced file length %lu: ", t.count,
        static_cast<unsigned long long>(t.total), static_cast<unsigned long>(t.announced));
    if (t.complete && t.total == t.announced) {
        say(out_, "they add up\n");
    } else if (t.complete) {
        say(out_, "more data than announced\n");
        fail("the blocks carry %llu bytes, the file length is %lu", static_cast<unsigned long long>(t.total),
             static_cast<unsigned long>(t.announced));
    } else {
        say(out_, "they do NOT add up\n");
        if (!failed_)
            fail("the blocks end after %llu of %lu bytes", static_cast<unsigned long long>(t.total),
                 static_cast<unsigned long>(t.announced));
    }
    if (t.complete && t.at < n)
        fail("%lu bytes follow the file's last block, which a receiver never reads",
             static_cast<unsigned long>(n - t.at));
}

}  // namespace inspect::detail
