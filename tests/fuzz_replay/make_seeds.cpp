// Writes well-formed inputs for every fuzz target into <out>/<target>/, so that the fuzzers
// start from whole bodies, sealed messages, answer frames and photo streams instead of
// having to discover the catalogue and the checksums byte by byte. fuzz/regen_corpus.sh runs
// this and keeps only the inputs that add coverage.
//
// Every message is sealed under a fixed test key, never a site key: the stored inputs must
// hold no key material, and the code paths are the same under any key.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dllproc.h"
#include "initpk.h"
#include "ozmic.h"
#include "photo.h"
#include "standins/zennor/frame.h"
#include "transport.h"
#include "wire/frame.h"
#include "wire/photo_block.h"

namespace fs = std::filesystem;

namespace {

const char kTestKey[17] = "0123456789ABCDEF";

using Bytes = std::vector<unsigned char>;

struct Writer {
    fs::path root;
    int count = 0;
    void put(const char* target, const std::string& name, const Bytes& data) {
        const fs::path dir = root / target;
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        ++count;
    }
};

void Append(Bytes& b, const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
}

void AppendU32(Bytes& b, std::uint32_t v) {
    const unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                 static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Append(b, le, 4);
}

// Every member at the edge of its width: the longest text, the largest numbers.
void FillFull(STR8583* rec) {
    auto* base = reinterpret_cast<char*>(rec);
    for (const FIELDDEF& f : FieldDef) {
        if (f.Name == nullptr) continue;
        char* m = base + f.Offset;
        switch (f.DataType) {
        case DT_TEXT:
            std::memset(m, '7', static_cast<std::size_t>(f.Width - 1));
            m[f.Width - 1] = 0;
            break;
        case DT_UINT32: {
            const std::uint32_t v = 4294967295u;
            std::memcpy(m, &v, 4);
            break;
        }
        case DT_UINT16: {
            const std::uint16_t v = 65535;
            std::memcpy(m, &v, 2);
            break;
        }
        case DT_CHAR: *m = 'Z'; break;
        default: break;
        }
    }
}

STR8583 Record(int menu, bool full) {
    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    if (full) FillFull(&rec);
    else Init8583(&rec);
    std::memcpy(rec.TrCd, MenuCon[menu].trcd, 5);
    return rec;
}

// fuzz_unpack_body: a pick byte past the catalogue (the body is taken as it is), then a plain
// request or answer body.
void BodySeeds(Writer& w) {
    for (int i = 0; i < MENU_COUNT; ++i) {
        for (int full = 0; full < 2; ++full) {
            STR8583 rec = Record(i, full != 0);
            char body[BODY_MAX];
            int len = 0;
            for (int answer = 0; answer < 2; ++answer) {
                if ((answer ? RetPack(&rec, body, &len) : Pack(&rec, body, &len)) != 0) continue;
                Bytes in{0xFF};
                Append(in, body, static_cast<std::size_t>(len));
                w.put("fuzz_unpack_body",
                      std::string(MenuCon[i].trcd) + (answer ? "-answer" : "-request") + (full ? "-full" : ""), in);
            }
        }
    }
}

// fuzz_unpack_sealed: flags, length, header, key, sealed body, as packed by the exports.
void SealedSeeds(Writer& w) {
    for (int i = 0; i < MENU_COUNT; ++i) {
        for (int full = 0; full < 2; ++full) {
            const STR8583 rec = Record(i, full != 0);
            for (int answer = 0; answer < 2; ++answer) {
                BAGHEAD head;
                char sealed[BODY_MAX] = {};
                int n = 0;
                const int rc = answer ? RetPackProc(&rec, '1', kTestKey, nullptr, 0, '0', &head, sealed, &n)
                                      : PackProc(&rec, '0', kTestKey, nullptr, 0, '0', &head, sealed, &n);
                if (rc != 0) continue;
                Bytes in{static_cast<unsigned char>(answer)};
                AppendU32(in, static_cast<std::uint32_t>(n));
                Append(in, &head, sizeof head);
                Append(in, kTestKey, 16);
                Append(in, sealed, static_cast<std::size_t>(n));
                w.put("fuzz_unpack_sealed",
                      std::string(MenuCon[i].trcd) + (answer ? "-answer" : "-request") + (full ? "-full" : ""), in);
            }
        }
    }
}

// fuzz_check_key_sync: a header built under the key that follows it (the matching path).
void KeySyncSeeds(Writer& w) {
    const STR8583 rec = Record(0, false);
    BAGHEAD head;
    char sealed[BODY_MAX] = {};
    int n = 0;
    if (PackProc(&rec, '1', kTestKey, nullptr, 7, '0', &head, sealed, &n) != 0) return;
    Bytes in;
    Append(in, &head, sizeof head);
    Append(in, kTestKey, 16);
    w.put("fuzz_check_key_sync", "matching-key", in);
}

// fuzz_answer_frame: a chunk byte, then a whole answer frame of a few codes (sign-on, a
// sample transaction, the longest answers), read in one piece and a byte at a time.
void FrameSeeds(Writer& w) {
    for (const char* code : {"3700", "1110", "3510"}) {
        const MENUCON* m = FindMenuCon(code);
        if (m == nullptr) continue;
        for (int full = 0; full < 2; ++full) {
            const STR8583 rec = Record(static_cast<int>(m - MenuCon), full != 0);
            BAGHEAD head;
            char sealed[BODY_MAX] = {};
            int n = 0;
            if (RetPackProc(&rec, '1', kTestKey, nullptr, 0, '0', &head, sealed, &n) != 0) continue;
            const Bytes frame =
                zennor::encode_frame(head, reinterpret_cast<const unsigned char*>(sealed), static_cast<std::size_t>(n));
            for (unsigned char chunk : {0, 63}) {
                Bytes in{chunk};
                in.insert(in.end(), frame.begin(), frame.end());
                w.put("fuzz_answer_frame",
                      std::string(code) + (full ? "-full" : "") + "-chunk" + std::to_string(chunk + 1), in);
            }
        }
    }
}

// fuzz_answer_keys: a selector byte (bit 0: the request went under the session key; bit 1:
// not signed on), then an answer under the static key, the session key or neither; among them
// a "4400" the service sends under the static key when it lost the session key.
void AnswerKeySeeds(Writer& w) {
    const char kSessionKey[17] = "FEDCBA9876543210";
    const char kOtherKey[17] = "00000000FFFFFFFF";
    struct Answer {
        const char* code;
        char key_type;
        const char* key;
        const char* name;
    };
    // clang-format off
    const Answer answers[] = {
        {"1010", '1', kSessionKey, "1010-session"}, {"1010", '0', kTestKey, "1010-static"},
        {"4400", '0', kTestKey, "4400-static"},     {"1010", '1', kOtherKey, "1010-lost-key"},
        {"3700", '0', kTestKey, "3700-static"},     {"3700", '1', kTestKey, "3700-type1-static"},
    };
    // clang-format on
    for (const Answer& a : answers) {
        const MENUCON* m = FindMenuCon(a.code);
        if (m == nullptr) continue;
        STR8583 rec = Record(static_cast<int>(m - MenuCon), false);
        std::memcpy(rec.Return, "0000", 5);
        BAGHEAD head;
        char sealed[BODY_MAX] = {};
        int n = 0;
        if (RetPackProc(&rec, a.key_type, a.key, nullptr, 0, '0', &head, sealed, &n) != 0) continue;
        const Bytes frame =
            zennor::encode_frame(head, reinterpret_cast<const unsigned char*>(sealed), static_cast<std::size_t>(n));
        for (unsigned char selector : {0x01, 0x00, 0x03, 0xFD}) {
            Bytes in{selector};
            in.insert(in.end(), frame.begin(), frame.end());
            w.put("fuzz_answer_keys", std::string(a.name) + "-sel" + std::to_string(selector), in);
        }
    }
}

// fuzz_settings_ini: Zennor.ini and tolvix.ini as sites write them, and a value to write.
void IniSeeds(Writer& w) {
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    w.put("fuzz_settings_ini", "zennor",
          text("[SEND]\r\nIP=10.0.0.5\r\nPORT=33333\r\n[COMPINFO]\r\nIP = 10.0.0.9 \r\nCOMPID=\"0042\"\r\n"
               "[DIR]\r\nSERVICEPATH=C:\\Zennor\\\r\n; comment\r\n[send]\r\nPORT=1\r\n"));
    w.put("fuzz_settings_ini", "tolvix",
          text("[software\\FuzzKey]\ninterval:=\"1000\"\nport:=\"3\"\ncardkeyA:=\"12345678\"\n"
               "cardkeyB:=dword:00000010\n"));
    Bytes write = text("[other]\nport:=\"9\"\n[software\\fuzzkey]\nport:\n  PORT: = \"x\"\n");
    for (const char* tail : {"port:", "interval:", "  blanks \"q\" "}) {
        write.push_back(0);
        write.insert(write.end(), tail, tail + std::strlen(tail));
    }
    w.put("fuzz_settings_ini", "write-back", write);
    w.put("fuzz_settings_ini", "no-line-ends", text("[DIR]SERVICEPATH=x[SEND]PORT=0x7fffffff"));
}

// fuzz_reader_script: the script syntax, card texts with and without characters other than
// digits and letters, texts that fill their 16-byte buffers.
void ScriptSeeds(Writer& w) {
    // clang-format off
    const char* scripts[] = {
        "none\ncard 3aB\ncard 3aB\nfail -7\n",
        "# comment\r\n\r\ncard 3012345678|out1|out3|out4|42\nnone\ncard 3012345678\nfail 100000000\n",
        "card [cmd\ncard 12-34\ncard 3.14\ncard 1\x1b]0;x\x07[2\ncard a\\b\n",
        "card 0123456789ABCDEFGH|0123456789abcdefgh|x|y|99999999\ncard\ncard |||\ncard 1|2|3|4|5|6\n",
        "fail\nfail x\nbogus\ncard 7|a|b|c|-1\nfail -99\nfail -2\n",
    };
    // clang-format on
    int i = 0;
    for (const char* s : scripts)
        w.put("fuzz_reader_script", "script-" + std::to_string(i++), Bytes(s, s + std::strlen(s)));
}

// fuzz_standin_control: every fault and setting of the control syntax, and refused lines.
void ControlSeeds(Writer& w) {
    // clang-format off
    const char* texts[] = {
        "refuse-signon return=1234 count=2\nwrong-key codes=1010,1110\nanswer-4400 count=1\n"
        "stall ms=200 after=10\nclose after=52\nbad-header-crc\nbad-body-crc codes=3700\n"
        "bad-datalen value=-16\nphoto-short\nphoto-corrupt count=all\nphoto-bad-count value=5000\n",
        "set journal=4294967295\nset journal-step=3\nset settle-date=20240902\nset clock=20240902093015\n"
        "set session-key=static\nset session-key=0123456789ABCDEF\nforget-keys\n# done\n",
        "stall\n", "set journal=-1\n", "close after=2000000\n", "wrong-key codes=10100\n",
    };
    // clang-format on
    int i = 0;
    for (const char* t : texts)
        w.put("fuzz_standin_control", "control-" + std::to_string(i++), Bytes(t, t + std::strlen(t)));
}

// One block of the file "p.jpg", its key string left empty.
Bytes Block(std::int32_t fileLen, std::int32_t blockNo, const Bytes& data) {
    return zennor::encode_block("p.jpg", "", static_cast<std::uint32_t>(fileLen), blockNo, data.data(),
                                static_cast<std::int32_t>(data.size()));
}

// A file of `total` bytes in blocks of at most 1024, announced as `announced`.
Bytes PhotoStream(std::int32_t announced, int total) {
    Bytes stream{127};  // a chunk byte: receive in pieces of up to 128 bytes
    for (int at = 0, no = 0; at < total; at += wire::kBlockData, ++no) {
        Bytes data(static_cast<std::size_t>(std::min(wire::kBlockData, total - at)));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((at + i) * 7);
        const Bytes b = Block(announced, no, data);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    return stream;
}

// fuzz_photo_blocks: three blocks (1024, 1024, 452), one whole block, an empty file, and
// blocks carrying more than the first head announced.
void PhotoSeeds(Writer& w) {
    w.put("fuzz_photo_blocks", "three-blocks", PhotoStream(2500, 2500));
    w.put("fuzz_photo_blocks", "one-block", PhotoStream(1024, 1024));
    w.put("fuzz_photo_blocks", "more-than-announced", PhotoStream(1500, 2048));
    Bytes empty{0};
    const Bytes head = Block(0, 0, Bytes{});
    empty.insert(empty.end(), head.begin(), head.begin() + wire::kBlockHeadSize);
    w.put("fuzz_photo_blocks", "empty-file", empty);

    // Names the data service chooses (a chunk byte with its high bit set, then the name's
    // length and bytes), and declared lengths far beyond what follows.
    int named = 0;
    for (const char* name : {"sub\\p.jpg", "NUL", "com1.jpg", "..\\p.jpg", "a|b.jpg", "p.jpg.", "p.jpg ",
                             "0123456789012345678901234567890123456789", "Desktop.ini", "p.LNK", "p.jpg.~12-3", "p.udl",
                             "sub\\p.search-ms", "p.ISO", "p.mhtml", "x.{20D04FE0-3AEA-1069}\\p.jpg", "x.{1}/p.jpg"}) {
        Bytes in{0xFF, static_cast<unsigned char>(std::strlen(name))};
        in.insert(in.end(), name, name + std::strlen(name));
        const Bytes stream = PhotoStream(1500, 1500);
        in.insert(in.end(), stream.begin() + 1, stream.end());
        w.put("fuzz_photo_blocks", "name-" + std::to_string(named++), in);
    }
    for (std::int32_t declared : {2147483647, 1024 * 1024 + 1, 1024 * 1024}) {
        Bytes in = PhotoStream(declared, 2048);
        w.put("fuzz_photo_blocks", "declared-" + std::to_string(declared), in);
    }
}

// fuzz_frameinspect: request and answer frames under the fuzz key (mode bit 5), read as
// their BitMap says, as told and with the BitMap of the other direction; one as hexdump -C
// text (bit 0); photo blocks alone (bit 3).
void InspectSeeds(Writer& w) {
    for (const char* code : {"1010", "1110", "3700", "1742"}) {
        const MENUCON* m = FindMenuCon(code);
        if (m == nullptr) continue;
        STR8583 rec = Record(static_cast<int>(m - MenuCon), false);
        std::strcpy(rec.Pwd, "Zq9Pw7Xk");
        for (int answer = 0; answer < 2; ++answer) {
            BAGHEAD head;
            char sealed[BODY_MAX] = {};
            int n = 0;
            const int rc = answer ? RetPackProc(&rec, '0', kTestKey, nullptr, 0, '0', &head, sealed, &n)
                                  : PackProc(&rec, '0', kTestKey, nullptr, 0, '0', &head, sealed, &n);
            if (rc != 0) continue;
            const std::string name = std::string(code) + (answer ? "-answer" : "-request");
            for (int flipped = 0; flipped < 2; ++flipped) {
                BAGHEAD h = head;
                const char zero[16] = {};
                if (flipped) std::memcpy(h.BitMap, answer ? wire::kVersionMarker : zero, 16);
                const Bytes frame = zennor::encode_frame(h, reinterpret_cast<const unsigned char*>(sealed),
                                                         static_cast<std::size_t>(n));
                for (unsigned char mode : {0x20, 0x22, 0x24}) {
                    Bytes in{mode};
                    in.insert(in.end(), frame.begin(), frame.end());
                    w.put("fuzz_frameinspect",
                          name + (flipped ? "-bitmap-flipped" : "") + "-mode" + std::to_string(mode), in);
                }
                if (flipped || answer) continue;
                std::string text;  // hexdump -C, 16 bytes a line
                for (std::size_t at = 0; at < frame.size(); at += 16) {
                    char line[96];
                    int k = std::snprintf(line, sizeof line, "%08zx ", at);
                    for (std::size_t i = at; i < at + 16 && i < frame.size(); ++i)
                        k += std::snprintf(line + k, sizeof line - static_cast<std::size_t>(k), " %02x", frame[i]);
                    text += std::string(line) + "  |................|\n";
                }
                Bytes in{0x21};
                in.insert(in.end(), text.begin(), text.end());
                w.put("fuzz_frameinspect", name + "-hexdump", in);
            }
        }
    }
    Bytes blocks{0x28};
    const Bytes stream = PhotoStream(2500, 2500);
    blocks.insert(blocks.end(), stream.begin() + 1, stream.end());
    w.put("fuzz_frameinspect", "photo-blocks", blocks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT-FOLDER\n", argv[0]);
        return 2;
    }
    Writer w{argv[1]};
    BodySeeds(w);
    SealedSeeds(w);
    KeySyncSeeds(w);
    FrameSeeds(w);
    PhotoSeeds(w);
    AnswerKeySeeds(w);
    IniSeeds(w);
    ScriptSeeds(w);
    ControlSeeds(w);
    InspectSeeds(w);
    std::printf("%d inputs under %s\n", w.count, argv[1]);
    return 0;
}
