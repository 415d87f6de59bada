#include "exchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keymaterial.h"
#include "log_text.h"
#include "call_reason.h"
#include "reqlog.h"
#include "session_key.h"
#include "startup.h"
#include "wipe.h"

namespace quenda {

namespace {

const char kMd5Key[] = OZMIC_CHECK_TEXT;

bool ReturnIsSuccess(const STR8583& rec) { return wire::IsCode(rec.Return, wire::kReturnOk); }

}  // namespace

bool UsesStaticKey(const STR8583& rec) {
    char code[sizeof rec.TrCd + 1];
    plat::copy_member(code, rec.TrCd, sizeof rec.TrCd);
    const int number = std::atoi(code);
    for (const char* static_code : wire::kStaticKeyCodes)
        if (number == wire::CodeNumber(static_code)) return true;
    return false;
}

bool IsKeyLost(const STR8583& rec) { return wire::IsCode(rec.TrCd, wire::kCodeKeyLost); }

void MarkKeyLost(STR8583* rec) { std::memcpy(rec->TrCd, wire::kCodeKeyLost, wire::kCodeWidth); }

int SendRequest(Channel& ch, const STR8583* rec, SentRequest& request) {
    State& s = state();
    request.session_key = SessionKey();
    const bool static_key = UsesStaticKey(*rec);
    const char key_type = static_key ? wire::kKeyTypeStatic : wire::kKeyTypeSession;
    const KeyText& key = static_key ? s.static_key : request.session_key;
    // Packed into a buffer of its own; SendRequestFrame copies it into the frame behind the
    // header and its checksum.
    char body[kRequestFrameSize];
    std::memset(body, 0, sizeof body);
    int length = 0;
    BAGHEAD& head = request.head;
    std::memset(&head, 0, sizeof head);
    const int packed = s.ozmic.PackProc(rec, key_type, key.c_str(), kMd5Key, 0, '0', &head, body, &length);
    if (packed != 0 || length < 0 || length > kMaxRequestBody) {
        Fail<QR_PACK>(request.code);
        return -1;
    }
    return SendRequestFrame(ch, head, body, length) == 0 ? 0 : -2;
}

AnswerCheck ReceiveAnswer(Channel& ch, STR8583* rec, BAGHEAD* head, const SentRequest& request) {
    State& s = state();
    const char* const request_code = request.code;
    unsigned char buffer[wire::kAnswerBufferSize];
    int length = 0;
    if (ReceiveAnswerFrame(ch, head, buffer, &length) != 0) return AnswerCheck::broken;
    KeyText key;
    if (head->KeyType == wire::kKeyTypeSession) {
        // The key the request went out with first: when another thread signs on meanwhile,
        // an answer sealed before is still ours. Then the key as it is now: the service seals
        // under the terminal's latest key, which another thread's sign-on may have brought.
        key = request.session_key;
        int sync = s.ozmic.CheckKeySync(*head, key.c_str());
        if (sync != 0) {
            key = SessionKey();
            if (!(key == request.session_key)) {
                sync = s.ozmic.CheckKeySync(*head, key.c_str());
            }
        }
        if (sync != 0) {
            // Sealed under a key this process never held: keys out of step (what the caller
            // does with that depends on the request's key, exchange.h).
            rec->BagType = '0';
            wire::PutCode(rec->TrCd, wire::kCodeKeyLost);
            wire::PutCode(rec->Return, kReturnKeyCheckFailed);
            Fail<QR_ANSWER_SESSION_KEY>();
            return AnswerCheck::key_check_failed;
        }
    } else {
        key = s.static_key;
        const int sync = s.ozmic.CheckKeySync(*head, key.c_str());
        if (sync != 0) {
            // To a sign-on, which every terminal sends under its static key, this is the
            // mark of key material that differs from the service's.
            const bool signon = std::strncmp(request_code, wire::kCodeSignOn, wire::kCodeWidth) == 0;
            Fail(signon ? PlainReason(QR_SIGNON_KEY_MATERIAL) : PlainReason(QR_ANSWER_STATIC_KEY));
            return AnswerCheck::broken;
        }
    }
    STR8583 answer;
    WipeOnExit wipe_answer(answer);
    if (length > kMaxUnpackBody) {  // larger than any body Ozmic unpacks
        Fail<QR_ANSWER_UNPACK_SIZE>(request_code, length, kMaxUnpackBody);
        return AnswerCheck::broken;
    }
    const int body_length = length;
    const int unpacked =
        s.ozmic.UnRetPackProc(&answer, key.c_str(), kMd5Key, head, reinterpret_cast<char*>(buffer), &length);
    if (unpacked != 0) {
        Fail<QR_ANSWER_UNPACK>(request_code, unpacked, body_length);
        return AnswerCheck::broken;
    }
    char code[wire::kCodeSize];
    plat::copy_member(code, answer.TrCd, wire::kCodeWidth);
    // The static key comes with every copy of the libraries, so under it a request sent
    // under the session key takes nothing but the service's word that the keys are out of
    // step (kCodeKeyLost, which only leads to a sign-on and one repetition).
    if (request.head.KeyType == wire::kKeyTypeSession && head->KeyType != wire::kKeyTypeSession && !IsKeyLost(answer)) {
        Fail<QR_ANSWER_STATIC_FOR_SESSION>(code);
        return AnswerCheck::broken;
    }
    // An answer for another code is not this request's answer, whatever it says.
    if (!IsKeyLost(answer) && std::strncmp(answer.TrCd, request_code, wire::kCodeWidth) != 0) {
        Fail<QR_ANSWER_OTHER_CODE>(code, request_code);
        return AnswerCheck::other_code;
    }
    std::memcpy(rec, &answer, sizeof answer);
    return AnswerCheck::taken;
}

namespace {

// Once the request may be with the data service, no failure is repeated: on every way out
// the connection is closed and TrCd marked (MarkKeyLost), unless the record holds what the
// service said.
class CloseAndMark {
public:
    CloseAndMark(Connection& conn, STR8583* rec) : conn_(conn), rec_(rec) {}
    ~CloseAndMark() { close(); }
    CloseAndMark(const CloseAndMark&) = delete;
    CloseAndMark& operator=(const CloseAndMark&) = delete;

    /* The record holds the answer, or the marks of a failed key check: it stays as it is. */
    void keep_record() { rec_ = nullptr; }
    /* Closes the connection now (and marks the record unless it is kept). */
    void close() {
        CloseConnection(conn_);
        if (rec_ != nullptr) MarkKeyLost(rec_);
        rec_ = nullptr;
    }

private:
    Connection& conn_;
    STR8583* rec_;
};

// The request is whole: the sending side is shut and the answer awaited within the
// deadline. False, with the reason, when the time passed with nothing to read; an error of
// the wait is left for the receive to meet and name.
bool AwaitAnswer(Connection& conn, const Deadline& deadline) {
    conn.shutdown(plat::Shut::send);
    if (WaitReadable(conn, deadline.remaining()) != 0) return true;
    Fail<QR_ANSWER_TIMEOUT>(deadline.elapsed(), 0);
    return false;
}

// A successful answer that announces a photo is followed by it. False, with the reason,
// when it could not be taken whole.
bool ReceiveDownload(Connection& conn, const STR8583& rec, Deadline& deadline) {
    if (rec.PhotoYesNo != '1') return true;
    char download[sizeof rec.PhotoFile + 1];
    plat::copy_member(download, rec.PhotoFile, sizeof rec.PhotoFile);
    if (ReceivePhotoFile(conn, state().config.download_folder, download, &deadline) == kPhotoOk) return true;
    FailAround<QR_DOWNLOAD>(download);
    return false;
}

// A failure met on the connection to the data service: its reason names the address and
// port, so a site can tell which service (or which other program listening there) it was.
int AtService(int rc) {
    const Config& config = state().config;
    char where[sizeof config.server_address + 16];
    std::snprintf(where, sizeof where, "%s:%d", config.server_address, config.server_port);
    FailAround<QR_AT_SERVICE>(where);
    return rc;
}

void LogDuration(std::uint32_t start) {
    char text[128] = {};
    quenda_duration_text(text, sizeof text, static_cast<int>(plat::tick_count() - start));
    WriteReqLog(text);
}

}  // namespace

int RunExchange(STR8583* rec, Deadline& deadline, PhotoToSend* upload, ExchangeEnd* end) {
    const Config& config = state().config;
    const std::uint32_t start = plat::tick_count();
    Connection conn;
    if (!OpenConnection(conn, config.server_port, config.server_address, deadline)) return kTranNotSent;
    SentRequest request(*rec);
    if (const int sent = SendRequest(conn, rec, request); sent != 0) {
        CloseConnection(conn);
        return sent == -2 ? AtService(kTranNotSent) : kTranNotSent;  // -1: not packed, nothing met there
    }
    CloseAndMark unsettled(conn, rec);
    if (upload != nullptr) {
        if (SendPhotoFile(conn, *upload, &deadline) != kPhotoOk) return AtService(kTranUploadFailed);
        deadline.cap_at_timeout_from_now();  // from here the answer gets the caller's time-out at most
    }
    if (!AwaitAnswer(conn, deadline)) return AtService(kTranAnswerFailed);
    BAGHEAD answer_head{};
    const AnswerCheck check = ReceiveAnswer(conn, rec, &answer_head, request);
    if (check == AnswerCheck::broken || check == AnswerCheck::other_code) return AtService(kTranAnswerFailed);
    unsettled.keep_record();
    if (check == AnswerCheck::key_check_failed) {
        end->key_check_failed = true;
        // A service holds only the key of the terminal's latest sign-on, so a request under
        // a key another sign-on replaced cannot be opened there and did not run. A request
        // under the static key it can always open: that one's outcome is unknown.
        if (request.head.KeyType != wire::kKeyTypeSession) return AtService(kTranAnswerFailed);
        end->keys_out_of_step = true;
        return kTranOk;
    }
    if (IsKeyLost(*rec)) {
        end->keys_out_of_step = true;  // the service's word that it did not run it
        return kTranOk;
    }
    const bool success = ReturnIsSuccess(*rec);
    if (success && !ReceiveDownload(conn, *rec, deadline)) return AtService(kTranDownloadFailed);
    conn.shutdown(plat::Shut::receive);
    unsettled.close();
    // Only now has the whole exchange succeeded; a photo the service refused stays.
    if (upload != nullptr && success) DeleteSentPhoto(*upload, config.upload_folder);
    LogDuration(start);
    return kTranOk;
}

}  // namespace quenda
