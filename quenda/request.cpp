#include "request.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "keymaterial.h"
#include "log_text.h"
#include "photo.h"
#include "session.h"
#include "startup.h"

namespace quenda {

namespace {

const char kMd5Key[] = OZMIC_CHECK_TEXT;

// Ozmic keeps the plain body, a copy of the record and its key schedule in frames of its
// own; this much stack below the caller is wiped after each call into it.
constexpr std::size_t kOzmicStackBytes = 8192;

// A failed exchange: the code's four characters over TrCd's first four.
void MarkKeyLost(STR8583* rec) { OverwriteCode(rec->TrCd, kCodeKeyLost); }

bool ReturnIsSuccess(const STR8583& rec) { return IsCode(rec.Return, kReturnOk); }

// Bounded copy of a fixed-width text member into a zero-terminated buffer of size n + 1.
template <std::size_t N>
void CopyText(char (&out)[N], const char* member, std::size_t width) {
    std::size_t i = 0;
    for (; i < width && i + 1 < N && member[i] != '\0'; ++i) out[i] = member[i];
    out[i] = '\0';
}

// The frames of a call into Ozmic that just returned lie right below the caller's frame,
// which is where this function's array lands.
[[gnu::noinline]] void WipeStackBelow() {
    unsigned char area[kOzmicStackBytes];
    plat::secure_wipe(area, sizeof area);
}

// Wipes a key, a record or a body on every way out of the scope that holds it.
template <class T>
class WipeOnExit {
public:
    explicit WipeOnExit(T& object) : object_(object) {}
    ~WipeOnExit() { plat::secure_wipe(&object_, sizeof object_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& object_;
};

}  // namespace

bool UsesStaticKey(const STR8583& rec) {
    char code[sizeof rec.TrCd + 1];
    CopyText(code, rec.TrCd, sizeof rec.TrCd);
    const int number = std::atoi(code);
    for (const char* static_code : kStaticKeyCodes)
        if (number == CodeNumber(static_code)) return true;
    return false;
}

bool IsKeyLost(const STR8583& rec) { return IsCode(rec.TrCd, kCodeKeyLost); }

int SendRequest(Channel& ch, STR8583* rec, BAGHEAD* head, char (&session_key)[17]) {
    State& s = state();
    GetSessionKey(session_key);
    char key[17];
    WipeOnExit wipe_key(key);
    char key_type;
    if (UsesStaticKey(*rec)) {
        key_type = '0';
        std::memcpy(key, s.static_key, sizeof key);
    } else {
        key_type = '1';
        std::memcpy(key, session_key, sizeof key);
    }
    // Packed into a buffer of its own; SendRequestFrame copies it into the frame behind the
    // header and its checksum.
    char body[kRequestFrameSize];
    std::memset(body, 0, sizeof body);
    int length = 0;
    std::memset(head, 0, sizeof *head);
    const int packed = s.ozmic.PackProc(rec, key_type, key, kMd5Key, 0, '0', head, body, &length);
    WipeStackBelow();
    if (packed != 0) return -1;
    if (length < 0 || length > kMaxRequestBody) return -1;
    return SendRequestFrame(ch, *head, body, length) == 0 ? 0 : -2;
}

int ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const char (&session_key)[17],
                  char request_key_type) {
    State& s = state();
    unsigned char buffer[kAnswerBufferSize];
    int length = 0;
    if (ReceiveAnswerFrame(ch, head, buffer, &length) != 0) return -1;
    char key[17];
    WipeOnExit wipe_key(key);
    if (head->KeyType == '1') {
        // The key the request went out with, not today's: when another thread signs on
        // meanwhile, the answer is still ours and was executed; taking it for drifted keys
        // would repeat the transaction (a second debit).
        std::memcpy(key, session_key, sizeof key);
        const int sync = s.ozmic.CheckKeySync(*head, key);
        WipeStackBelow();
        if (sync != 0) {
            // The data service no longer holds our session key.
            rec->BagType = '0';
            PutCode(rec->TrCd, kCodeKeyLost);
            PutCode(rec->Return, kReturnKeyCheckFailed);
            return 0;
        }
    } else {
        std::memcpy(key, s.static_key, sizeof key);
        const int sync = s.ozmic.CheckKeySync(*head, key);
        WipeStackBelow();
        if (sync != 0) return -1;
    }
    if (length > kMaxUnpackBody) return -1;
    STR8583 answer;
    WipeOnExit wipe_answer(answer);
    const int unpacked =
        s.ozmic.UnRetPackProc(&answer, key, kMd5Key, head, reinterpret_cast<char*>(buffer), &length);
    WipeStackBelow();
    if (unpacked != 0) return -1;
    // The static key comes with every copy of the libraries, so under it a request sent
    // under the session key takes nothing but the service's word that the keys are out of
    // step ("4400", which only leads to a sign-on and one repetition).
    if (request_key_type == '1' && head->KeyType != '1' && !IsKeyLost(answer)) return -1;
    std::memcpy(rec, &answer, sizeof answer);
    return 0;
}

int RunExchange(STR8583* rec, unsigned timeout_ms, ExchangeEnd* end) {
    const State& s = state();
    const std::uint32_t start = plat::tick_count();
    Connection conn;
    if (!OpenConnection(conn, s.config.server_port, s.config.server_address, timeout_ms)) return kTranNotSent;

    BAGHEAD head;
    char session_key[17];
    WipeOnExit wipe_key(session_key);
    if (SendRequest(conn, rec, &head, session_key) != 0) {
        CloseConnection(conn);
        return kTranNotSent;
    }
    const char request_key_type = head.KeyType;
    char upload[sizeof rec->PhotoFile + 1] = {};
    const bool uploading = rec->PhotoYesNo == '1';
    if (uploading) {
        CopyText(upload, rec->PhotoFile, sizeof rec->PhotoFile);
        if (SendPhotoFile(conn, s.config.upload_folder, upload) != kPhotoOk) {
            CloseConnection(conn);
            MarkKeyLost(rec);
            return kTranUploadFailed;
        }
    }
    conn.shutdown(plat::Shut::send);
    std::memset(&head, 0, sizeof head);
    // The caller's time-out bounds the wait for the first answer bytes. When it runs out,
    // the request is with the data service, which may well execute it: sending it again
    // could run it twice, so that choice is left to the caller.
    if (WaitReadable(conn, timeout_ms) == 0) {
        CloseConnection(conn);
        MarkKeyLost(rec);
        if (end != nullptr) end->timed_out = true;
        return kTranAnswerFailed;
    }
    // Bytes flow now: the 60-second socket time-outs apply to each receive.
    if (ReceiveAnswer(conn, rec, &head, session_key, request_key_type) != 0) {
        CloseConnection(conn);
        MarkKeyLost(rec);
        return kTranAnswerFailed;
    }
    if (IsKeyLost(*rec)) {
        CloseConnection(conn);
        return kTranOk;
    }
    const bool success = ReturnIsSuccess(*rec);
    if (rec->PhotoYesNo == '1' && success) {
        char download[sizeof rec->PhotoFile + 1];
        CopyText(download, rec->PhotoFile, sizeof rec->PhotoFile);
        if (ReceivePhotoFile(conn, s.config.download_folder, download) != kPhotoOk) {
            CloseConnection(conn);
            return kTranDownloadFailed;
        }
    }
    conn.shutdown(plat::Shut::receive);
    CloseConnection(conn);
    if (uploading && success) {
        // Only now has the whole exchange succeeded: a repetition that a failed download
        // orders must find the photo again, and one the service refused must not vanish.
        char path[320];
        if (JoinPath(path, sizeof path, s.config.upload_folder, upload)) plat::delete_file(path);
    }

    char text[128] = {};
    quenda_duration_text(text, sizeof text, static_cast<int>(plat::tick_count() - start));
    WriteReqLog(text);
    return kTranOk;
}

int ReqTranTime(STR8583* rec, int timeout_ms) {
    if (rec == nullptr) return kTranNotSent;
    if (Init() != 0) return kTranNotSent;  // start-up failed: nothing goes on the network
    const unsigned timeout = timeout_ms > 0 ? static_cast<unsigned>(timeout_ms) : kDefaultTimeoutMs;
    STR8583 saved;
    WipeOnExit wipe_saved(saved);
    std::memcpy(&saved, rec, sizeof saved);

    char text[8] = {};
    if (!SignedOn()) {
        int r = SignOn(text);
        if (r != 0) {
            CopyText(rec->Return, text, sizeof text);
            return r;
        }
        return RunExchange(rec, timeout);
    }
    ExchangeEnd end;
    int rc = RunExchange(rec, timeout, &end);
    if (rc == kTranNotSent) return kTranNotSent;  // never reached the data service: signing on would not help
    if (end.timed_out) return rc;  // reached it, perhaps executed: never sent twice on our own
    if (rc == kTranOk && !IsKeyLost(*rec)) return kTranOk;
    if (SignOn(text) != 0) {
        CopyText(rec->Return, text, sizeof text);
        return kTranAnswerFailed;
    }
    std::memcpy(rec, &saved, sizeof saved);
    return RunExchange(rec, timeout);
}

int ReqTran(STR8583* rec, int timeout_seconds) {
    if (rec == nullptr) return kTranNotSent;
    long long seconds = timeout_seconds > 0 ? timeout_seconds : kDefaultTimeoutMs / 1000;
    long long ms = seconds * 1000;
    if (ms > INT_MAX) ms = INT_MAX;
    STR8583 copy;
    WipeOnExit wipe_copy(copy);
    std::memcpy(&copy, rec, sizeof copy);
    int rc = ReqTranTime(&copy, static_cast<int>(ms));
    std::memcpy(rec, &copy, sizeof copy);
    return rc;
}

}  // namespace quenda
