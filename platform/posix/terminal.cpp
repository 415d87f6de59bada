// Texts for the terminal on POSIX: iconv from GB18030 (a superset of GB2312) into the
// locale's character set, read without changing the program's own locale.
#include "internal.h"
#include "platform/escape.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>

namespace plat::detail {

namespace {

// The locale's character set, or "" when texts stay as they are.
struct Charset {
    char name[64] = "";
    Charset() {
        const locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) return;  // a locale the system lacks: as the C one
        const char* set = ::nl_langinfo_l(CODESET, loc);
        bool as_it_is = set == nullptr;
        for (const char* same : {"GB2312", "GBK", "GB18030", "EUC-CN", "CP936", "ANSI_X3.4-1968", "ASCII"})
            if (!as_it_is && ::strcasecmp(set, same) == 0) as_it_is = true;
        if (!as_it_is) std::snprintf(name, sizeof name, "%s", set);
        ::freelocale(loc);
    }
};

const char* terminal_charset() {
    static const Charset charset;
    return charset.name;
}

}  // namespace

int backend_terminal_text(const char* gb2312, char* out, std::size_t size) {
    const char* charset = terminal_charset();
    if (charset[0] == '\0') return kInvalid;
    char target[96];
    std::snprintf(target, sizeof target, "%s//TRANSLIT", charset);
    const iconv_t cd = ::iconv_open(target, "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return kInvalid;
    char* in = const_cast<char*>(gb2312);
    std::size_t in_left = std::strlen(gb2312);
    char* at = out;
    std::size_t out_left = size - 1;
    while (in_left > 0 && out_left > 0) {
        if (::iconv(cd, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;
        // A byte that starts no GB18030 character (or ends the text halfway through one).
        if (out_left < 4) break;
        at += cc_escape_byte(0, static_cast<unsigned char>(*in), at);
        out_left -= 4;
        ++in;
        --in_left;
    }
    ::iconv(cd, nullptr, nullptr, &at, &out_left);  // back to the initial shift state
    ::iconv_close(cd);
    *at = '\0';
    return static_cast<int>(at - out);
}

}  // namespace plat::detail
