/*
 * Collects a body's fields into a report through the shared walk, and puts walk errors into words.
 */
#include "bodywalk.h"

int InspectBody(const char* body, int Len, bool answer, BODYREPORT* r, const MENUCON* menu, int menuCount) {
    int n = 0;
    return BodyWalkT(
        body, Len, answer,
        [&](const BODYFIELD& f) {
            // The walk visits at most BODY_FIELD_LIMIT fields, so n stays inside the array;
            // entries from Walk.Fields on are left as they were.
            r->Fields[n++] = f;
            return 0;
        },
        &r->Walk, menu, menuCount);
}

const char* BodyWalkReason(int error) {
    switch (error) {
    case BW_OK: return "the body parses";
    case BW_BAD_LENGTH: return "the body is too short to hold its code, or longer than 1024 bytes";
    case BW_UNKNOWN_CODE: return "the code is not in the catalogue";
    case BW_NO_LENGTH_BYTE: return "the body ends where the field's length byte belongs";
    case BW_PAST_END: return "the value runs past the end of the body";
    case BW_TOO_LONG: return "the value is longer than its member holds";
    case BW_STOPPED: return "the field was refused";
    default: return "unknown walk error";
    }
}
