/* The library's exports and its attach hook: thin wrappers over quenda_core. */
#include "quenda.h"

#include <cstring>

#include "diagnose.h"
#include "platform/copytext.h"
#include "call_reason.h"
#include "reqlog.h"
#include "request.h"
#include "session.h"
#include "startup.h"

int nQuenda = 0;

CQuenda::CQuenda() = default;
CQuenda& CQuenda::operator=(const CQuenda&) { return *this; }

int ReqTran(STR8583* rec, int timeout_seconds) { return quenda::ReqTran(rec, timeout_seconds); }
int ReqTranTime(STR8583* rec, int timeout_ms) { return quenda::ReqTranTime(rec, timeout_ms); }
int GetWorkDate(char* out) { return quenda::GetWorkDate(out); }
int GetCurJournal(int* out) { return quenda::GetCurJournal(out); }
int Encrypt_Pass(const char* in, char* out) {
    quenda::ClearReason();
    if (in == nullptr || out == nullptr) return 0;
    if (!quenda::Initialised()) {
        quenda::Init();  // its reason: why the library is not started
        out[0] = '\0';   // start-up failed: an empty text, never stale bytes
        return 0;
    }
    quenda::state().ozmic.enpassword(reinterpret_cast<const unsigned char*>(in), reinterpret_cast<unsigned char*>(out));
    return 0;
}
int Quenda_Init(void) {
    quenda::ClearReason();
    return quenda::Init();
}
int Quenda_LastError(char* text, int size) {
    const char* reason = quenda::Reason();
    const std::size_t length = std::strlen(reason);
    if (text != nullptr && size > 0) plat::copy_text(text, static_cast<std::size_t>(size), reason, length);
    return static_cast<int>(length);
}
int Quenda_Diagnose(char* text, int size) {
    if (text == nullptr || size <= 0) {
        char none[1];
        return static_cast<int>(quenda::Diagnose(none, 0));
    }
    return static_cast<int>(quenda::Diagnose(text, static_cast<std::size_t>(size)));
}
int Quenda_Free(void) { return 0; }
int fnQuenda(void) { return 42; }

#if defined(_WIN32)
// The loader calls this; declared here without <windows.h> (BOOL WINAPI, DWORD reason), as
// is the call of kernel32 it makes itself (LPCSTR).
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved);
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);

extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
    constexpr unsigned long kProcessAttach = 1;
    if (reason != kProcessAttach) return 1;
    if (quenda::InitOnce() == 0) return 1;
    // A library that could not start refuses to load, so no caller ever finds it half-ready.
    // No caller can ask it why either: the reason goes to ReqErr.log and to a debugger.
    char text[quenda::kReasonSize + 64];
    quenda::WriteRefusedStart(text, sizeof text);
    OutputDebugStringA(text);
    return 0;
}
#else
namespace {
// A POSIX library cannot refuse its load: when this fails, Quenda_Init reports -1 and the
// entry points fail until a later Quenda_Init succeeds.
__attribute__((constructor)) void AttachQuenda() { quenda::InitOnce(); }
}  // namespace
#endif
