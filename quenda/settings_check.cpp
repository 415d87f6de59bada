// What is wrong with Zennor.ini, found where it is read and said where a failure is
// reported. The values in force are the profile functions' own (startup.cpp); this only
// looks at the file's first bytes and judges the values read.
#include <cstdio>
#include <cstring>

#include "call_reason.h"
#include "startup.h"

namespace quenda {

namespace {

// As many first bytes as tell the encoding.
constexpr std::size_t kProbeBytes = 512;

IniEncoding EncodingOf(const unsigned char* b, std::size_t n) {
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return IniEncoding::utf8_bom;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return IniEncoding::utf16le;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return IniEncoding::utf16be;
    // Without a mark, the zero bytes of ASCII text in UTF-16 show it: after each character
    // (little-endian) or before it.
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] == 0) return i % 2 == 1 ? IniEncoding::utf16le : IniEncoding::utf16be;
    return IniEncoding::ansi;
}

bool PlainDecimal(const char* text) {
    if (text[0] == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Appends problem R when `present`, after "：" (the first) or "；" (each next one).
template <quenda_reason R, class... A>
void AddProblem(char* out, std::size_t size, bool& first, bool present, A... args) {
    if (!present) return;
    const bool was_first = first;
    first = false;
    const std::size_t n = std::strlen(out);
    if (n + 1 >= size) return;
    char text[kReasonSize];
    FormatReason<R>(text, sizeof text, args...);
    char joined[kReasonSize];
    if (was_first) {
        FormatReason<QR_CONFIG_FIRST_PROBLEM>(joined, sizeof joined, text);
    } else {
        FormatReason<QR_CONFIG_NEXT_PROBLEM>(joined, sizeof joined, text);
    }
    std::snprintf(out + n, size - n, "%s", joined);
}

}  // namespace

void ExamineConfigFile(const char* path, Config* config) {
    plat::File file;
    config->ini_error = file.open(path, plat::OpenMode::read);
    config->ini_found = config->ini_error == plat::kOk;
    config->ini_encoding = IniEncoding::ansi;
    if (!config->ini_found) return;
    unsigned char first[kProbeBytes];
    const std::ptrdiff_t n = file.read(first, sizeof first);
    if (n > 0) config->ini_encoding = EncodingOf(first, static_cast<std::size_t>(n));
}

void JudgeConfig(Config* c) {
    unsigned p = 0;
    if (!c->ini_found && c->ini_error != plat::kNotFound) p |= kIniUnreadable;
    if (c->ini_encoding == IniEncoding::utf8_bom) p |= kIniUtf8Bom;
    if (c->ini_encoding == IniEncoding::utf16le || c->ini_encoding == IniEncoding::utf16be) p |= kIniUtf16;
    if (c->ini_found && !c->given[kKeySendIp] && !c->given[kKeySendPort]) p |= kIniNoSend;
    if (c->given[kKeySendPort]) {
        if (c->server_port < 1 || c->server_port > 65535) p |= kIniBadPort;
        else if (!PlainDecimal(c->port_text)) p |= kIniPortNotPlain;
    }
    if (c->given[kKeySendIp] && c->server_address[0] == '\0') p |= kIniEmptyIp;
    c->problems = p;
}

void FormatConfigNote(const Config& c, char* out, std::size_t size) {
    if (!c.ini_found) {
        if (c.problems & kIniUnreadable) {
            FormatReason<QR_CONFIG_UNREADABLE>(out, size, c.ini_path, plat::error_name(c.ini_error), c.server_address,
                                               c.server_port);
            return;
        }
        const PlainReason origin =
            c.ini_origin == plat::WindowsDirectoryOrigin::environment ? PlainReason(QR_CONFIG_FROM_WINDIR)
            : c.ini_origin == plat::WindowsDirectoryOrigin::fallback  ? PlainReason(QR_CONFIG_FROM_ETC)
                                                                      : PlainReason(QR_CONFIG_FROM_SYSTEM);
        char where[256];
        FormatReason(where, sizeof where, origin);
        FormatReason<QR_CONFIG_MISSING>(out, size, c.ini_path, where, c.server_address, c.server_port);
        return;
    }
    char problems[kReasonSize] = "";
    bool first = true;
    const auto has = [&](unsigned bit) { return (c.problems & bit) != 0; };
    // The value as the file gave it: the reasons' formatter shows its control bytes as \xHH.
    const char* port = c.port_text;
    AddProblem<QR_CONFIG_UTF8_BOM>(problems, sizeof problems, first, has(kIniUtf8Bom));
    AddProblem<QR_CONFIG_UTF16>(problems, sizeof problems, first, has(kIniUtf16));
    AddProblem<QR_CONFIG_NO_SEND>(problems, sizeof problems, first, has(kIniNoSend), c.server_address, c.server_port);
    AddProblem<QR_CONFIG_BAD_PORT>(problems, sizeof problems, first, has(kIniBadPort), port, c.server_port);
    AddProblem<QR_CONFIG_PORT_READ_AS>(problems, sizeof problems, first, has(kIniPortNotPlain), port, c.server_port);
    AddProblem<QR_CONFIG_EMPTY_IP>(problems, sizeof problems, first, has(kIniEmptyIp));
    FormatReason<QR_CONFIG_READ>(out, size, c.ini_path, problems);
}

}  // namespace quenda
