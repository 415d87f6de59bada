// Quenda's answer path after the frame: which key an answer is checked and opened under, fed
// whole frames from memory through ReceiveAnswer. Whatever arrives, an answer is taken only
// under a key that fits it (for KeyType '1' the session key the request went out with or
// the process's session key as it is now, the static key otherwise); a session-key answer
// that fits no key is marked as drifted keys (TrCd "4400", Return "-144"); a request that
// went out under the session key takes a static-key answer only when that answer says
// "4400"; an answer for a code other than the request's (or "4400") is never taken;
// anything else is a failure.
//
// Input: a selector byte (bit 0: the request went out under the session key, "1010", else
// under the static key, "3700"; bit 1: the process is not signed on, its session key is the
// static key; bit 2: another thread signed on meanwhile, the process's key is now a third
// one; bits 2-7: receive in pieces of 1 + that many bytes), then the answer's bytes. The
// keys are fixed test keys, never a site's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exchange.h"
#include "memory_channel.h"
#include "ozmic.h"
#include "session.h"
#include "startup.h"

namespace {

const char kStaticKey[17] = "0123456789ABCDEF";
const char kSessionKey[17] = "FEDCBA9876543210";
const char kNewKey[17] = "0F1E2D3C4B5A6978";

void Bind() {
    static const bool bound = [] {
        quenda::State& s = quenda::state();
        // Ozmic linked in, in place of the library Quenda loads by name.
        s.ozmic.CheckKeySync = &::CheckKeySync;
        s.ozmic.UnRetPackProc = &::UnRetPackProc;
        s.ozmic.PackProc = &::PackProc;
        s.static_key = quenda::KeyText(kStaticKey);
        return true;
    }();
    (void)bound;
}

bool Marked(const STR8583& rec) {
    return rec.BagType == '0' && std::memcmp(rec.TrCd, "4400", 5) == 0 && std::memcmp(rec.Return, "-144", 5) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Bind();
    const bool session_request = (data[0] & 1) != 0;
    char session[17];
    std::memcpy(session, (data[0] & 2) ? kStaticKey : kSessionKey, sizeof session);
    const std::size_t chunk = 1 + (data[0] >> 2);
    // The process's key as it is now (the state's own copy, read by ReceiveAnswer).
    const char* now = (data[0] & 4) ? kNewKey : session;
    quenda::SetSessionKey(now);

    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.BagType = '0';
    std::memcpy(rec.TrCd, session_request ? "1010" : "3700", 5);
    BAGHEAD head;
    quenda::MemoryChannel ch(data + 1, size - 1, nullptr, 0, chunk);
    const STR8583 sent = rec;
    // As it went out: its code, the key type it was sealed under, the session key then.
    quenda::SentRequest request(rec);
    request.head.KeyType = session_request ? '1' : '0';
    request.session_key = quenda::KeyText(session);
    const char* code = request.code;
    const quenda::AnswerCheck check = quenda::ReceiveAnswer(ch, &rec, &head, request);
    using quenda::AnswerCheck;
    if (check == AnswerCheck::broken || check == AnswerCheck::other_code) {
        if (std::memcmp(&rec, &sent, sizeof rec) != 0) std::abort();  // nothing of it reached the record
        return 0;
    }
    const bool fits = head.KeyType == '1' ? CheckKeySync(head, session) == 0 || CheckKeySync(head, now) == 0
                                          : CheckKeySync(head, kStaticKey) == 0;
    if (check == AnswerCheck::key_check_failed) {
        // Only a session-key answer that fits no key, and then only as the mark.
        if (head.KeyType != '1' || fits || !Marked(rec)) std::abort();
        return 0;
    }
    // Taken: under a key that fits it, for this request's code or "4400".
    if (!fits) std::abort();
    if (std::memcmp(rec.TrCd, code, 4) != 0 && std::memcmp(rec.TrCd, "4400", 4) != 0) std::abort();
    // A forger who knows only the static key cannot answer a session-key request.
    if (session_request && head.KeyType != '1' && std::memcmp(rec.TrCd, "4400", 4) != 0) std::abort();
    return 0;
}
