// The command line: options, the input (a binary file, or hex text on standard input) and
// the usage text.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/frame_inspector.h"
#include "tools/frameinspect/common.h"

namespace fs = std::filesystem;

namespace inspect {

const char kUsage[] =
    "usage: frameinspect [options] [FILE | -]\n"
    "\n"
    "Shows a captured message frame: its header, whether the header and body checksums and\n"
    "the key check hold, and, when the key fits, every field of the body by member name in\n"
    "list order, with its bytes. Photo blocks after the frame (or a file of blocks alone) are\n"
    "shown block by block. FILE is read as binary; without FILE, or with '-', standard input\n"
    "is read as hex text: plain hex, xxd output or hexdump -C output.\n"
    "\n"
    "options:\n"
    "  --key-file FILE    open the body with the key in FILE: one line of 16 characters, or\n"
    "                     of 32 hex digits; '-' reads that line from standard input (the\n"
    "                     frame then comes from FILE)\n"
    "  --key TEXT16       the key on the command line, where other users of the machine can\n"
    "  --key-hex HEX32    see it (process list, shell history): give --key-file instead\n"
    "  --signons DIR      for a session-key frame: take the session key from the sign-on\n"
    "                     (\"3700\") answers in DIR, the one whose key check matches. Without a\n"
    "                     key, FILE's own folder is searched this way\n"
    "  --request          read the frame as a request (default: as its BitMap says)\n"
    "  --answer           read the frame as an answer\n"
    "  --blocks           the input is photo blocks only, no frame\n"
    "  --show-secrets     show Pwd, NewPwd, Dynamickey, block key strings and keys in clear,\n"
    "                     and the body bytes that may hold one of them (bytes after the last\n"
    "                     field or where a body breaks, fields the code's other list would\n"
    "                     read as a secret when the BitMap may be wrong)\n"
    "  --help             this text\n"
    "\n"
    "Without a key the static key is tried, then the sign-on answers. Standard input is\n"
    "read up to 16 MB of text.\n"
    "Exit status: 0 every check holds; 1 a check failed (checksum, key, body, blocks) and\n"
    "the output says where; 2 usage or input error; 3 cannot check: no key at hand opens\n"
    "the body (give --key-file, or --signons with the sign-on answers), and every other\n"
    "check holds.\n";

namespace {

bool read_file(const std::string& path, std::vector<unsigned char>* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot open " + path;
        return false;
    }
    out->clear();
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        out->insert(out->end(), buf, buf + n);
        if (out->size() > detail::kMaxInputBytes) {
            *why = path + " is larger than 64 MB: not a capture";
            return false;
        }
    }
    if (in.bad()) {
        *why = "cannot read " + path;
        return false;
    }
    return true;
}

// The command line: the options and the input (none, or "-", for standard input).
struct Command {
    Options options;
    std::string file;
    bool have_file = false;
    std::string key_file;             // --key-file's value ("-": standard input)
    std::string key_on_command_line;  // --key or --key-hex, when one was given
};

// The longest key file read: a key's line, with room to tell a longer one.
constexpr std::size_t kMaxKeyFile = 256;

// A key option's value into o: "" or what is wrong with it.
std::string take_key(const std::string& option, const std::string& v, Options* o) {
    if (o->key_given) return "one key only";
    if (option == "--key") {
        if (v.size() != 16) return "--key takes exactly 16 characters, got " + std::to_string(v.size());
        o->key = v;
    } else {
        std::vector<unsigned char> k;
        std::string why;
        if (v.size() != 32 || !parse_hex_text(v, &k, &why) || k.size() != 16)
            return "--key-hex takes exactly 32 hex digits";
        o->key.assign(k.begin(), k.end());
    }
    o->key_given = true;
    return "";
}

// The arguments into *c: "" when they make a command, else the usage error; *help when
// --help came first.
std::string parse_args(const std::vector<std::string>& args, Command* c, bool* help) {
    Options& o = c->options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            *help = true;
            return "";
        }
        if (a == "--request" || a == "--answer") {
            const Direction d = a == "--request" ? Direction::request : Direction::answer;
            if (o.direction != Direction::automatic && o.direction != d)
                return "--request and --answer exclude each other";
            o.direction = d;
        } else if (a == "--blocks") {
            o.blocks_only = true;
        } else if (a == "--show-secrets") {
            o.show_secrets = true;
        } else if (a == "--key" || a == "--key-hex" || a == "--key-file" || a == "--signons") {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "--signons") {
                o.signons_dir = v;
                o.signons_given = true;
            } else if (a == "--key-file") {
                if (o.key_given || !c->key_file.empty()) return "one key only";
                c->key_file = v;
                o.key_given = true;
            } else if (const std::string bad = take_key(a, v, &o); !bad.empty()) {
                return bad;
            } else {
                c->key_on_command_line = a;
            }
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return "unknown option " + a;
        } else {
            if (c->have_file) return "one input only (got " + c->file + " and " + a + ")";
            c->file = a;
            c->have_file = true;
        }
    }
    if (o.blocks_only && o.direction != Direction::automatic)
        return "--blocks has no frame to read as request or answer";
    if (c->key_file == "-" && (!c->have_file || c->file == "-"))
        return "--key-file - reads the key from standard input: give the frame as FILE";
    return "";
}

// The key of --key-file into o: "" or what is wrong with it, which never shows the key.
std::string read_key_file(const Command& c, const StdinReader& read_stdin, Options* o) {
    std::string text;
    const std::string from = c.key_file == "-" ? std::string("standard input") : c.key_file;
    if (c.key_file == "-") {
        if (!read_stdin || !read_stdin(&text, kMaxKeyFile)) return "cannot read the key from standard input";
    } else {
        std::ifstream in(c.key_file, std::ios::binary);
        if (!in) return "cannot open the key file " + c.key_file;
        char buf[kMaxKeyFile];
        in.read(buf, sizeof buf);
        if (in.bad()) return "cannot read the key file " + c.key_file;
        text.assign(buf, static_cast<std::size_t>(in.gcount()));
    }
    // One line: its line end, if any, is not part of the key.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string why;
    if (text.size() == 16 && text.find('\n') == std::string::npos) {
        o->key = text;
    } else if (std::vector<unsigned char> k; text.size() == 32 && parse_hex_text(text, &k, &why) && k.size() == 16) {
        o->key.assign(k.begin(), k.end());
    } else {
        why = "the key in " + from + " is not one line of 16 characters or of 32 hex digits";
    }
    return o->key.empty() ? why : "";
}

// Standard input's hex text as bytes: "" or the error line.
std::string read_stdin_hex(const StdinReader& read_stdin, std::vector<unsigned char>* bytes) {
    std::string text, why;
    if (!read_stdin || !read_stdin(&text, detail::kMaxHexText + 1)) return "cannot read standard input";
    if (text.size() > detail::kMaxHexText)
        return "standard input holds more than " + std::to_string(detail::kMaxHexText >> 20) +
               " MB of text, far more than a frame with its photo blocks in hex";
    if (!parse_hex_text(text, bytes, &why)) return "standard input is not hex text: " + why;
    if (bytes->empty()) return "standard input holds no hex bytes";
    return "";
}

}  // namespace

int run(const std::vector<std::string>& args, const StdinReader& read_stdin, std::string* out, std::string* err) {
    Command c;
    bool help = false;
    if (const std::string bad = parse_args(args, &c, &help); !bad.empty()) {
        *err += "frameinspect: " + bad + "\n(frameinspect --help shows the usage)\n";
        return kInputError;
    }
    if (help) {
        *out += kUsage;
        return kAllHold;
    }
    Options& o = c.options;
    if (!c.key_on_command_line.empty()) {
        *err += "frameinspect: warning: " + c.key_on_command_line +
                " puts the key on the command line, where other users of this machine can see it (process list, "
                "shell history); give it with --key-file FILE, or --key-file - on standard input\n";
    }
    if (!c.key_file.empty()) {
        if (const std::string bad = read_key_file(c, read_stdin, &o); !bad.empty()) {
            *err += "frameinspect: " + bad + "\n";
            return kInputError;
        }
    }
    std::vector<unsigned char> bytes;
    std::string why;
    if (!c.have_file || c.file == "-") {
        why = read_stdin_hex(read_stdin, &bytes);
    } else if (read_file(c.file, &bytes, &why)) {
        why.clear();
        detail::say(out, "file: %s (%lu bytes)\n", c.file.c_str(), static_cast<unsigned long>(bytes.size()));
        // A capture file's own folder holds the sign-on answers of its exchanges.
        if (!o.signons_given && !o.key_given) {
            const fs::path parent = fs::path(c.file).parent_path();
            o.signons_dir = parent.empty() ? std::string(".") : parent.string();
        }
    }
    if (!why.empty()) {
        *err += "frameinspect: " + why + "\n";
        return kInputError;
    }
    return inspect_bytes(bytes, o, out);
}

}  // namespace inspect
