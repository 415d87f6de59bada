// frameinspect on any input: the hex-text reader, then the report on the bytes it read, or
// the report on the input's bytes as a capture, with options the input picks. Nothing may
// crash, read outside its input or grow without a bound: hex text stands for at most the
// bytes the reader allows, and no report is much longer than the largest photo's.
//
// Input: a mode byte, then the text or the capture. Mode bit 0: the rest is hex text, as on
// standard input; bits 1-2: the direction (0 as the BitMap says, 1 request, 2 and 3
// answer); bit 3: photo blocks only; bit 4: --show-secrets; bit 5: the fuzz key
// "0123456789ABCDEF" is given (stored inputs are sealed under it, never under a site key).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/frame_inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    std::vector<unsigned char> bytes(data + 1, data + size);
    if (mode & 1) {
        std::vector<unsigned char> parsed;
        std::string why;
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        if (!inspect::parse_hex_text(text, &parsed, &why)) {
            if (why.empty()) std::abort();  // a refusal always says why
            return 0;
        }
        if (parsed.size() > (2u << 20)) std::abort();  // the reader's bound
        bytes.swap(parsed);
    }
    inspect::Options o;
    const unsigned direction = (mode >> 1) & 3;
    o.direction = direction == 0   ? inspect::Direction::automatic
                  : direction == 1 ? inspect::Direction::request
                                   : inspect::Direction::answer;
    o.blocks_only = (mode & 8) != 0;
    o.show_secrets = (mode & 16) != 0;
    if (mode & 32) {
        o.key = "0123456789ABCDEF";
        o.key_given = true;
    }
    std::string out;
    const int status = inspect::inspect_bytes(bytes, o, &out);
    if (status < inspect::kAllHold || status > inspect::kNoKey) std::abort();
    if (out.size() > (1u << 20)) std::abort();  // bounded, however long the input
    return 0;
}
