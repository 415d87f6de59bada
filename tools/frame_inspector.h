/* The frame inspector's logic, apart from its main() so tests can run it in-process: reads a
 * captured message frame (and the photo blocks after it, or photo blocks alone), checks its
 * checksums and key, and shows every field of the body by member name. Its parts are in
 * frameinspect/: the command line, the hex-dump reader, the sign-on key search and the
 * frame, body and block reports. */
#ifndef CC_FRAME_INSPECTOR_H
#define CC_FRAME_INSPECTOR_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace inspect {

enum Status {
    kAllHold = 0,     /* every check holds */
    kCheckFailed = 1, /* a checksum, the key or the body failed, and the output says where */
    kInputError = 2,  /* bad usage, unreadable file, text that is not hex, nothing to read */
    kNoKey = 3,       /* every check that could be made holds, but no key at hand fits the frame
                         (no --key, no sign-on answer beside it): its body is not checked */
};

enum class Direction { automatic, request, answer };

struct Options {
    std::string key; /* 16 key bytes, when given */
    bool key_given = false;
    std::string signons_dir; /* folder of sign-on answers to take session keys from */
    bool signons_given = false;
    Direction direction = Direction::automatic;
    bool blocks_only = false; /* the input is photo blocks, no frame */
    bool show_secrets = false;
};

/* Hex text to bytes. Takes plain hex (any whitespace between digits, an optional 0x before a
 * group), xxd lines ("00000010: 3100 0000 ...  ascii") and hexdump -C lines ("00000010  31 00
 * ... |ascii|", '*' for repeated lines, a closing offset line). False with a reason that names
 * the line and column when the text is not hex. */
bool parse_hex_text(std::string_view text, std::vector<unsigned char>* out, std::string* why);

/* Inspects one capture: a frame, optionally followed by photo blocks, or blocks alone (by
 * what parses, or as forced). Appends the report to *out and returns a Status. */
int inspect_bytes(const std::vector<unsigned char>& bytes, const Options& options, std::string* out);

/* Reads standard input's text into *text, at most `most` bytes (a caller that gets `most`
 * bytes takes the input to be longer than it allows); false when it cannot be read. */
using StdinReader = std::function<bool(std::string* text, std::size_t most)>;

/* The whole command line (args without the program name). read_stdin gives the text of
 * standard input when the input is '-' or absent. Report to *out, errors to *err. */
int run(const std::vector<std::string>& args, const StdinReader& read_stdin, std::string* out, std::string* err);

extern const char kUsage[];

}  // namespace inspect

#endif
