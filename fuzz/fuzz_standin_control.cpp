// The stand-in data service's control file, any text: it is taken whole or refused with the
// number of the line at fault, and what it takes stays within the ranges its syntax gives,
// so no control text can make the stand-in stall for ever or send more than it has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "standins/zennor/control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zennor::Control c;
    std::string why;
    if (!zennor::parse_control(text, &c, &why)) {
        std::size_t lines = 1;
        for (char ch : text) lines += ch == '\n';
        if (why.rfind("line ", 0) != 0) std::abort();
        const unsigned long n = std::strtoul(why.c_str() + 5, nullptr, 10);
        if (n < 1 || n > lines) std::abort();
        return 0;
    }
    for (const zennor::Fault& f : c.faults) {
        if (f.ms < 0 || f.ms > 600000 || f.after < 0 || f.after > (1 << 20)) std::abort();
        if (f.remaining == 0 || f.remaining < -1 || f.ret.size() > 4) std::abort();
        for (const std::string& code : f.codes)
            if (code.size() != 4 || code.find_first_not_of("0123456789") != std::string::npos) std::abort();
        if (f.kind == zennor::FaultKind::refuse_signon && f.codes.empty()) std::abort();
    }
    zennor::SignOnValues v;
    for (const auto& [name, value] : c.sets) {
        std::string reason;
        if (!zennor::apply_setting(v, name, value, &reason)) std::abort();  // checked when parsed
    }
    if (v.session_key != "fresh" && v.session_key != "static" && v.session_key.size() != 16) std::abort();

    // Faults are taken at most as often as they were given for.
    zennor::FaultTable table;
    table.replace(c.faults);
    long limited = 0;
    bool unlimited = false;
    for (const zennor::Fault& f : c.faults) {
        if (f.remaining < 0) unlimited = true;
        else limited += f.remaining;
    }
    long taken = 0;
    for (int i = 0; i < 64; ++i)
        for (zennor::FaultGroup group :
             {zennor::FaultGroup::answer, zennor::FaultGroup::photo_out, zennor::FaultGroup::upload})
            for (const char* code : {"3700", "1010", "4501"}) taken += table.take(code, group).has_value();
    if (!unlimited && taken > limited) std::abort();
    return 0;
}
