// Walking a plain body along its code's list, field by field: the one place that decides
// where each field lies and whether it fits. The unpackers store what it finds; the frame
// inspector shows it, or where and why the walk stopped. Sharing the walk means the two can
// never disagree about a body.
#ifndef OZMIC_BODYWALK_H
#define OZMIC_BODYWALK_H

#include <stdint.h>

#include "dllproc.h"
#include "initMenu.h"
#include "initpk.h"

enum BodyWalkError {
    BW_OK = 0,
    BW_BAD_LENGTH,      // body length outside BODY_CODE_OFFSET + 4 .. BODY_MAX
    BW_UNKNOWN_CODE,    // the 4 bytes at BODY_CODE_OFFSET are no catalogue code
    BW_NO_LENGTH_BYTE,  // the body ends where a field's length byte belongs
    BW_PAST_END,        // the field's value runs past the end of the body
    BW_TOO_LONG,        // the value is longer than its member (or number work text) holds
    BW_STOPPED,         // the visitor refused the field
};

// One field as it lies in the body.
struct BODYFIELD {
    int Index;            // place in the list, from 0
    int Position;         // field position (1..110)
    const FIELDDEF *Def;  // its entry in the field table
    int Offset;           // body offset of its length byte
    int Size;             // bytes it takes: the length byte and the value
    const char *Value;    // the value bytes; for a character field its one byte
    int ValueLen;         // bytes at Value
};

// How a walk ended. On failure Index/Position/Offset name the field that broke.
struct BODYWALK {
    int Error;             // BodyWalkError
    const MENUCON *Menu;   // the code's entry, null when not found
    int Fields;            // fields walked whole
    int Index;             // failing field: its place in the list, from 0
    int Position;          //   its position
    int Offset;            //   body offset of its length byte
    int Found;             //   the value length its length byte gives (-1: no length byte)
    int Limit;             //   BW_TOO_LONG: the most it may hold; BW_PAST_END: bytes left after the length byte
    int End;               // offset just past the last field walked
    bool NoEnd;            // BODY_FIELD_LIMIT fields walked and the list went on (walk stopped there)
};

// The most value bytes a field of that entry may carry, as the unpacking codecs allow.
inline int BodyFieldLimit(const FIELDDEF &d) {
    switch (d.DataType) {
        case DT_UINT32: return 10;
        case DT_UINT16: return 6;
        case DT_CHAR: return 255;  // its length byte is not examined: one byte is read whatever it says
        case DT_TEXT: return d.Width - 1 < 255 ? d.Width - 1 : 255;
        default: return 0;
    }
}

// Walks the request (answer) list of the body's code over Len bytes and calls visit(field)
// for each field, in list order; a non-zero return stops the walk with BW_STOPPED. Reserved
// positions and positions outside the table take no bytes and are not visited. Returns
// w->Error. Nothing is written but *w.
template <class Visit>
int BodyWalkT(const char *body, int Len, bool answer, Visit &&visit, BODYWALK *w,
              const MENUCON *menu = MenuCon, int menuCount = MENU_COUNT) {
    *w = BODYWALK{BW_OK, nullptr, 0, -1, 0, 0, -1, 0, 0, false};
    if (body == nullptr || Len < BODY_CODE_OFFSET + 4 || Len > BODY_MAX) return w->Error = BW_BAD_LENGTH;
    w->Menu = FindMenuCon(body + BODY_CODE_OFFSET, menu, menuCount);
    if (w->Menu == nullptr) return w->Error = BW_UNKNOWN_CODE;

    const int32_t *list = answer ? w->Menu->RetArray : w->Menu->TranArray;
    int at = 0;
    for (int i = 0; i < MENU_LIST_SIZE && list[i] != 0; ++i) {
        if (i == BODY_FIELD_LIMIT) {
            w->NoEnd = true;
            break;
        }
        const int p = list[i];
        if (p < 0 || p >= FIELD_COUNT) continue;  // no such field: nothing on the wire
        const FIELDDEF &d = FieldDef[p];
        if (d.DataType < DT_UINT32 || d.DataType > DT_TEXT) continue;  // reserved

        w->Index = i;
        w->Position = p;
        w->Offset = at;
        w->Found = -1;
        w->Limit = 0;
        const int left = Len - at;
        if (left < 1) return w->Error = BW_NO_LENGTH_BYTE;
        const int n = static_cast<unsigned char>(body[at]);
        w->Found = n;
        BODYFIELD f{i, p, &d, at, 0, body + at + 1, 0};
        if (d.DataType == DT_CHAR) {
            if (left < 2) {
                w->Limit = left - 1;
                return w->Error = BW_PAST_END;
            }
            f.Size = 2;
            f.ValueLen = 1;
        } else {
            if (n > left - 1) {
                w->Limit = left - 1;
                return w->Error = BW_PAST_END;
            }
            if (n > BodyFieldLimit(d)) {
                w->Limit = BodyFieldLimit(d);
                return w->Error = BW_TOO_LONG;
            }
            f.Size = 1 + n;
            f.ValueLen = n;
        }
        if (visit(static_cast<const BODYFIELD &>(f)) != 0) return w->Error = BW_STOPPED;
        at += f.Size;
        w->Fields++;
        w->End = at;
    }
    w->Index = -1;
    w->Found = -1;
    return BW_OK;
}

// A short English reason for a walk error ("the value runs past the end of the body", ...).
const char *BodyWalkReason(int error);

#endif
