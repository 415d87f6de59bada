#include "request.h"

#include <climits>
#include <cstring>

#include "exchange.h"
#include "photo.h"
#include "reason.h"
#include "reqlog.h"
#include "session.h"
#include "startup.h"
#include "wipe.h"

namespace quenda {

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
    char code[wire::kCodeSize] = {};
    if (rec != nullptr) plat::copy_member(code, rec->TrCd, wire::kCodeWidth);
    int rc = Admit(rec);
    if (rc == 0) rc = Transact(rec, timeout_ms);
    return EndCall(code, rc);
}

int ReqTran(STR8583* rec, int timeout_seconds) {
    ClearReason();
    char code[wire::kCodeSize] = {};
    if (rec != nullptr) plat::copy_member(code, rec->TrCd, wire::kCodeWidth);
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
