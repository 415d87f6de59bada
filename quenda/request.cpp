#include "request.h"

#include <climits>
#include <cstring>

#include "exchange.h"
#include "photo.h"
#include "call_reason.h"
#include "reqlog.h"
#include "session.h"
#include "startup.h"
#include "wipe.h"

namespace quenda {

namespace {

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
            FailAround<QR_FIRST_SIGNON>();  // whatever the result says, nothing of this one went out
            plat::copy_member(rec->Return, text, sizeof text);
            return r;
        }
        // The first transaction of a process is never repeated: keys out of step is its result.
        return RunExchange(rec, deadline, upload, &end);
    }
    const int rc = RunExchange(rec, deadline, upload, &end);
    if (!end.keys_out_of_step) return rc;
    // The one repeat. The service did not run the request: it said so ("4400"), or it sealed
    // its answer under a key this process never held, which a service that holds only the
    // terminal's latest key does when another sign-on replaced the key the request went out
    // with (it cannot open such a request). An attacker on the link can fake either and so
    // make a request run twice; what stops that is the service refusing a journal number it
    // already ran for the terminal, and a trusted link. Sign on, and send it once more, from
    // the record as the caller passed it; a repetition that meets the same is its result.
    if (SignOn(text, deadline) != 0) {
        if (end.key_check_failed) {
            FailAround<QR_RESIGNON_KEY_CHECK>();
        } else {
            FailAround<QR_RESIGNON>();
        }
        plat::copy_member(rec->Return, text, sizeof text);
        return kTranAnswerFailed;
    }
    std::memcpy(rec, &saved, sizeof saved);
    end = ExchangeEnd{};
    return RunExchange(rec, deadline, upload, &end);
}

// The checks every transaction call begins with: 0 to go on, else the call's result.
int Admit(const STR8583* rec) {
    if (rec == nullptr) {
        Fail<QR_NO_RECORD>();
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
    return EndCall(code, rc, rec);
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
    return EndCall(code, rc, rec);
}

}  // namespace quenda
