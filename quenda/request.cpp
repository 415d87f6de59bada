#include "request.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "keymaterial.h"
#include "log_text.h"
#include "photo.h"
#include "reason.h"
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
    plat::copy_member(code, rec.TrCd, sizeof rec.TrCd);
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
    if (packed != 0 || length < 0 || length > kMaxRequestBody) {
        char code[kCodeSize];
        plat::copy_member(code, rec->TrCd, kCodeWidth);
        Fail(QR_PACK, code);
        return -1;
    }
    return SendRequestFrame(ch, *head, body, length) == 0 ? 0 : -2;
}

AnswerCheck ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const char (&session_key)[17],
                          char request_key_type, const char* request_code) {
    State& s = state();
    unsigned char buffer[kAnswerBufferSize];
    int length = 0;
    if (ReceiveAnswerFrame(ch, head, buffer, &length) != 0) return AnswerCheck::broken;
    char key[17];
    WipeOnExit wipe_key(key);
    if (head->KeyType == '1') {
        // The key the request went out with, not today's: when another thread signs on
        // meanwhile, the answer is still ours and was executed.
        std::memcpy(key, session_key, sizeof key);
        const int sync = s.ozmic.CheckKeySync(*head, key);
        WipeStackBelow();
        if (sync != 0) {
            // The request reached the service, which may have run it; whoever sealed this
            // answer, it cannot be read. Marked as keys out of step.
            rec->BagType = '0';
            PutCode(rec->TrCd, kCodeKeyLost);
            PutCode(rec->Return, kReturnKeyCheckFailed);
            Fail(QR_ANSWER_SESSION_KEY);
            return AnswerCheck::key_check_failed;
        }
    } else {
        std::memcpy(key, s.static_key, sizeof key);
        const int sync = s.ozmic.CheckKeySync(*head, key);
        WipeStackBelow();
        if (sync != 0) {
            Fail(QR_ANSWER_STATIC_KEY);
            return AnswerCheck::broken;
        }
    }
    STR8583 answer;
    WipeOnExit wipe_answer(answer);
    if (length > kMaxUnpackBody) {  // larger than any body Ozmic unpacks
        Fail(QR_ANSWER_UNPACK_SIZE, request_code, length, kMaxUnpackBody);
        return AnswerCheck::broken;
    }
    const int body_length = length;
    const int unpacked = s.ozmic.UnRetPackProc(&answer, key, kMd5Key, head, reinterpret_cast<char*>(buffer), &length);
    WipeStackBelow();
    if (unpacked != 0) {
        Fail(QR_ANSWER_UNPACK, request_code, unpacked, body_length);
        return AnswerCheck::broken;
    }
    char code[kCodeSize];
    plat::copy_member(code, answer.TrCd, kCodeWidth);
    // The static key comes with every copy of the libraries, so under it a request sent
    // under the session key takes nothing but the service's word that the keys are out of
    // step (kCodeKeyLost, which only leads to a sign-on and one repetition).
    if (request_key_type == '1' && head->KeyType != '1' && !IsKeyLost(answer)) {
        Fail(QR_ANSWER_STATIC_FOR_SESSION, code);
        return AnswerCheck::broken;
    }
    // An answer for another code is not this request's answer, whatever it says.
    if (!IsKeyLost(answer) && std::strncmp(answer.TrCd, request_code, kCodeWidth) != 0) {
        Fail(QR_ANSWER_OTHER_CODE, code, request_code);
        return AnswerCheck::other_code;
    }
    std::memcpy(rec, &answer, sizeof answer);
    return AnswerCheck::taken;
}

int RunExchange(STR8583* rec, Deadline& deadline, PhotoToSend* upload, ExchangeEnd* end) {
    const State& s = state();
    const std::uint32_t start = plat::tick_count();
    Connection conn;
    if (!OpenConnection(conn, s.config.server_port, s.config.server_address, deadline)) return kTranNotSent;

    BAGHEAD head;
    char session_key[17];
    WipeOnExit wipe_key(session_key);
    char request_code[kCodeSize];
    plat::copy_member(request_code, rec->TrCd, kCodeWidth);
    if (SendRequest(conn, rec, &head, session_key) != 0) {
        CloseConnection(conn);
        return kTranNotSent;
    }
    // From here on the request may be with the data service: no failure below is repeated.
    const char request_key_type = head.KeyType;
    if (upload != nullptr && SendPhotoFile(conn, *upload, &deadline) != kPhotoOk) {
        CloseConnection(conn);
        MarkKeyLost(rec);
        return kTranUploadFailed;
    }
    conn.shutdown(plat::Shut::send);
    std::memset(&head, 0, sizeof head);
    if (WaitReadable(conn, deadline.remaining()) == 0) {
        Fail(QR_ANSWER_TIMEOUT, deadline.elapsed(), 0);
        CloseConnection(conn);
        MarkKeyLost(rec);
        return kTranAnswerFailed;
    }
    const AnswerCheck check = ReceiveAnswer(conn, rec, &head, session_key, request_key_type, request_code);
    if (check != AnswerCheck::taken) {
        CloseConnection(conn);
        if (check == AnswerCheck::key_check_failed) {
            end->key_check_failed = true;  // the record carries its marks already
        } else {
            MarkKeyLost(rec);
        }
        return kTranAnswerFailed;
    }
    if (IsKeyLost(*rec)) {
        CloseConnection(conn);
        end->answered_key_lost = true;
        return kTranOk;
    }
    const bool success = ReturnIsSuccess(*rec);
    if (rec->PhotoYesNo == '1' && success) {
        char download[sizeof rec->PhotoFile + 1];
        plat::copy_member(download, rec->PhotoFile, sizeof rec->PhotoFile);
        if (ReceivePhotoFile(conn, s.config.download_folder, download, &deadline) != kPhotoOk) {
            FailAround(QR_DOWNLOAD, download);
            CloseConnection(conn);
            return kTranDownloadFailed;
        }
    }
    conn.shutdown(plat::Shut::receive);
    CloseConnection(conn);
    // Only now has the whole exchange succeeded; a photo the service refused stays.
    if (upload != nullptr && success) DeleteSentPhoto(*upload, s.config.upload_folder);

    char text[128] = {};
    quenda_duration_text(text, sizeof text, static_cast<int>(plat::tick_count() - start));
    WriteReqLog(text);
    return kTranOk;
}

namespace {

// After the answer that failed its key check: whoever sealed it, the next transaction should
// go out under a fresh key. This one's outcome stays unknown; it is not sent again.
int Conclude(int rc, const ExchangeEnd& end, const Deadline& deadline) {
    if (end.key_check_failed) {
        const KeepReason keep;  // the key check is why this call failed, not this sign-on
        SignOn(nullptr, deadline);
    }
    return rc;
}

// One transaction within its time-out, as ReqTranTime runs it on the record in place.
int Transact(STR8583* rec, int timeout_ms) {
    Deadline deadline(timeout_ms > 0 ? static_cast<unsigned>(timeout_ms) : kDefaultTimeoutMs);
    // The photo is opened before anything goes out: without it, nothing is sent at all.
    PhotoToSend photo;
    PhotoToSend* upload = nullptr;
    if (rec->PhotoYesNo == '1') {
        char name[sizeof rec->PhotoFile + 1];
        plat::copy_member(name, rec->PhotoFile, sizeof rec->PhotoFile);
        if (OpenPhotoToSend(photo, state().config.upload_folder, name) != kPhotoOk) {
            MarkKeyLost(rec);
            return kTranUploadFailed;
        }
        upload = &photo;
    }
    STR8583 saved;
    WipeOnExit wipe_saved(saved);
    std::memcpy(&saved, rec, sizeof saved);

    char text[8] = {};
    ExchangeEnd end;
    if (!SignedOn()) {
        const int r = SignOn(text, deadline);
        if (r != 0) {
            FailAround(QR_FIRST_SIGNON);  // whatever the result says, nothing of this one went out
            plat::copy_member(rec->Return, text, sizeof text);
            return r;
        }
        // The first transaction of a process is never repeated.
        return Conclude(RunExchange(rec, deadline, upload, &end), end, deadline);
    }
    int rc = RunExchange(rec, deadline, upload, &end);
    if (end.answered_key_lost) {
        // The service's word that it did not run the request: sign on, and send it once more.
        if (SignOn(text, deadline) != 0) {
            FailAround(QR_RESIGNON);
            plat::copy_member(rec->Return, text, sizeof text);
            return kTranAnswerFailed;
        }
        std::memcpy(rec, &saved, sizeof saved);
        end = ExchangeEnd{};
        rc = RunExchange(rec, deadline, upload, &end);
    }
    return Conclude(rc, end, deadline);
}

// The checks every transaction call begins with: 0 to go on, else the call's result.
int Admit(const STR8583* rec) {
    if (rec == nullptr) {
        Fail(QR_NO_RECORD);
        return kTranNotSent;
    }
    return Init() == 0 ? 0 : kTranNotSent;  // start-up failed: nothing goes on the network
}

}  // namespace

int ReqTranTime(STR8583* rec, int timeout_ms) {
    ClearReason();
    char code[kCodeSize] = {};
    if (rec != nullptr) plat::copy_member(code, rec->TrCd, kCodeWidth);
    int rc = Admit(rec);
    if (rc == 0) rc = Transact(rec, timeout_ms);
    return EndCall(code, rc);
}

int ReqTran(STR8583* rec, int timeout_seconds) {
    ClearReason();
    char code[kCodeSize] = {};
    if (rec != nullptr) plat::copy_member(code, rec->TrCd, kCodeWidth);
    int rc = Admit(rec);
    if (rc == 0) {
        long long seconds = timeout_seconds > 0 ? timeout_seconds : kDefaultTimeoutMs / 1000;
        long long ms = seconds * 1000;
        if (ms > INT_MAX) ms = INT_MAX;
        STR8583 copy;
        WipeOnExit wipe_copy(copy);
        std::memcpy(&copy, rec, sizeof copy);
        rc = Transact(&copy, static_cast<int>(ms));
        std::memcpy(rec, &copy, sizeof copy);
    }
    return EndCall(code, rc);
}

}  // namespace quenda
