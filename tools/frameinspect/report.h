/* The report on one capture: the frame's header and checks, the key that opens it, the body
 * field by field, and the photo blocks. Internal to the tool. */
#ifndef CC_FRAMEINSPECT_REPORT_H
#define CC_FRAMEINSPECT_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bodywalk.h"
#include "tools/frame_inspector.h"

namespace inspect::detail {

class Inspector {
public:
    Inspector(const Options& o, std::string* out) : o_(o), out_(out) {}

    int run(const std::vector<unsigned char>& bytes);

private:
    // What the photo blocks came to, shown and not shown.
    struct BlockTally {
        std::size_t at = 0;  // bytes read
        std::uint64_t total = 0;
        std::uint32_t announced = 0;
        int count = 0;
        bool complete = false;
        int hidden = 0, bad_heads = 0, bad_data = 0, other_lengths = 0;
        std::uint64_t hidden_bytes = 0;
    };

    // The fields of a block head the walk over the blocks needs.
    struct BlockFields {
        std::uint32_t length;  // of the whole file
        std::int32_t number;
        std::int32_t count;  // data bytes in this block
    };

    int finish();
    bool checksum(const char* label, const unsigned char* p, std::size_t n);
    void fail(const char* fmt, ...);

    /* report_frame.cpp */
    bool frame(const unsigned char* p, std::size_t n, std::size_t* used);
    std::string direction(const BAGHEAD& head, bool* answer);
    bool body_delimited(std::int32_t len, std::size_t after_head);
    void header(const unsigned char* p);
    bool choose_key(const BAGHEAD& head, std::string* key, std::string* name);

    /* report_body.cpp */
    void open_body(const unsigned char* sealed, std::int32_t len, const std::string& key, bool answer);
    void other_reading(const unsigned char* pb, std::int32_t len, bool answer);
    bool may_hide_secret(int from, int to) const;
    void body_break(const unsigned char* pb, std::int32_t len, const BODYWALK& w, int rc);
    void fill(const unsigned char* pb, std::int32_t len, const BODYWALK& w);
    void row(const unsigned char* pb, const BODYFIELD& f, bool answer);

    /* report_blocks.cpp */
    void blocks(const unsigned char* p, std::size_t n, std::size_t base);
    bool block(const unsigned char* p, std::size_t n, std::size_t base, BlockTally* t);
    void block_head(const unsigned char* h, const BlockFields& f, std::size_t base, BlockTally* t);
    bool block_data(const unsigned char* p, std::size_t n, const BlockFields& f, BlockTally* t);
    void blocks_summary(std::size_t n, const BlockTally& t);

    // A body offset range [from, to).
    struct Span {
        int from, to;
    };

    const Options& o_;
    std::string* out_;
    bool failed_ = false;
    bool no_key_ = false;    // no key at hand to open the body: not a failed check
    bool mask_all_ = false;  // the frame is read against the list its BitMap does not name
    // Where the body, read against the other list of its code, may hold a secret: the secret
    // fields of that reading, and everything from other_from_ on (its walk broke with a
    // secret member still ahead).
    std::vector<Span> other_secrets_;
    int other_from_ = BODY_MAX;
};

}  // namespace inspect::detail

#endif
