// The one walk of a message body: a code's list, element by element (WalkList), and, over
// the body's bytes, where each field lies and whether it fits (BodyWalkT). Packing visits
// the list and appends each member; unpacking visits the body and stores each field the walk
// has checked; the tools visit it to show the fields (InspectBody), or where and why the
// walk stopped. Sharing the walk means none of them can disagree about a body.
#ifndef OZMIC_BODYWALK_H
#define OZMIC_BODYWALK_H

#include <stdint.h>
#include <string.h>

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
    const FIELDDEF* Def;  // its entry in the field table
    int Offset;           // body offset of its length byte
    int Size;             // bytes it takes: the length byte and the value
    const char* Value;    // the value bytes; for a character field its one byte
    int ValueLen;         // bytes at Value
};

// How a walk ended. On failure Index/Position/Offset name the field that broke.
struct BODYWALK {
    int Error;            // BodyWalkError
    const MENUCON* Menu;  // the code's entry, null when not found
    int Fields;           // fields walked whole
    int Index;            // failing field: its place in the list, from 0
    int Position;         //   its position
    int Offset;           //   body offset of its length byte
    int Found;            //   the value length its length byte gives (-1: no length byte)
    int Limit;            //   BW_TOO_LONG: the most it may hold; BW_PAST_END: bytes left after the length byte
    int End;              // offset just past the last field walked
    bool NoEnd;           // BODY_FIELD_LIMIT fields walked and the list went on (walk stopped there)
};

// Walks a code's list: visit(index, position, entry) for each element in list order, up to
// the first 0 and at most BODY_FIELD_LIMIT elements; an element with no member (a reserved
// position, or one outside the table) takes no bytes and is not visited. A non-zero visit
// result ends the walk and is returned; 0 when the list was walked. *noEnd: the list went on
// past BODY_FIELD_LIMIT elements.
template <class Visit>
int WalkList(const int32_t* list, bool* noEnd, Visit&& visit) {
    *noEnd = false;
    for (int i = 0; i < MENU_LIST_SIZE && list[i] != 0; ++i) {
        if (i == BODY_FIELD_LIMIT) {
            *noEnd = true;
            break;
        }
        const int p = list[i];
        if (p < 0 || p >= FIELD_COUNT) continue;
        const FIELDDEF& d = FieldDef[p];
        if (d.DataType == DT_NONE) continue;
        if (const int rc = visit(i, p, d)) return rc;
    }
    return 0;
}

// The walk, the visitor and the codecs it calls make one loop: a call per field would cost
// more than the field.
#if defined(__GNUC__)
#define OZMIC_FLATTEN __attribute__((flatten))
#else
#define OZMIC_FLATTEN
#endif

// The pack visitor: appends the fields of PackCon's record, as gs8583's code's request
// (kAnswer: answer) list in `menu` names them, to Obuff (BODY_MAX bytes) at *len. On -1 *len
// is unchanged; for an unknown code nothing is written.
template <bool kAnswer>
OZMIC_FLATTEN int PackWalk(const STR8583* gs8583, const PACKCON* PackCon, const MENUCON* menu, int menuCount,
                           char* Obuff, int* len) {
    const MENUCON* m = FindMenuCon(gs8583->TrCd, menu, menuCount);
    if (m == nullptr) return -1;
    int at = *len;
    bool noEnd = false;  // packing stops there without a word
    const int rc = WalkList(kAnswer ? m->RetArray : m->TranArray, &noEnd, [&](int, int p, const FIELDDEF& d) {
        const PACKCON& e = PackCon[p];
        switch (e.DataType) {
        case DT_UINT32: {
            uint32_t v;
            memcpy(&v, e.ColName, sizeof v);
            return PackIntPkg(&v, Obuff, &at, BODY_MAX);
        }
        case DT_UINT16: {
            uint16_t v;
            memcpy(&v, e.ColName, sizeof v);
            return PackShortPkg(&v, Obuff, &at, BODY_MAX);
        }
        case DT_CHAR: return PackCharPkg(e.ColName, Obuff, &at, BODY_MAX);
        case DT_TEXT: return PackStrPkg(e.ColName, Obuff, &at, FieldValueLimit(DT_TEXT, d.Width), BODY_MAX);
        default: return 0;  // no member: no field at all
        }
    });
    if (rc != 0) return -1;
    *len = at;
    return 0;
}

// The field at the front of `left` body bytes at `in`, for a member of that DataType and
// width: BW_OK and *size, the bytes it takes (length byte and value), or why it does not
// fit: BW_NO_LENGTH_BYTE, BW_PAST_END (*limit: bytes after the length byte) or BW_TOO_LONG
// (*limit: FieldValueLimit). *found: the length its length byte gives, -1 without one.
inline int ReadField(const char* in, int left, int32_t dataType, int32_t width, int* size, int* found, int* limit) {
    *found = -1;
    *limit = 0;
    if (left < 1) return BW_NO_LENGTH_BYTE;
    const int n = static_cast<unsigned char>(in[0]);
    *found = n;
    if (dataType == DT_CHAR) {  // one byte, whatever its length byte says
        if (left < 2) {
            *limit = left - 1;
            return BW_PAST_END;
        }
        *size = 2;
        return BW_OK;
    }
    if (n > left - 1) {
        *limit = left - 1;
        return BW_PAST_END;
    }
    if (n > FieldValueLimit(dataType, width)) {
        *limit = FieldValueLimit(dataType, width);
        return BW_TOO_LONG;
    }
    *size = 1 + n;
    return BW_OK;
}

// Walks the request (answer) list of the body's code over Len bytes and calls visit(field)
// for each field, in list order; a non-zero return stops the walk with BW_STOPPED. Returns
// w->Error. Nothing is written but *w.
template <class Visit>
int BodyWalkT(const char* body, int Len, bool answer, Visit&& visit, BODYWALK* w, const MENUCON* menu = MenuCon,
              int menuCount = MENU_COUNT) {
    *w = BODYWALK{BW_OK, nullptr, 0, -1, 0, 0, -1, 0, 0, false};
    if (body == nullptr || Len < BODY_CODE_OFFSET + 4 || Len > BODY_MAX) return w->Error = BW_BAD_LENGTH;
    w->Menu = FindMenuCon(body + BODY_CODE_OFFSET, menu, menuCount);
    if (w->Menu == nullptr) return w->Error = BW_UNKNOWN_CODE;

    int at = 0;
    const int rc = WalkList(
        answer ? w->Menu->RetArray : w->Menu->TranArray, &w->NoEnd, [&](int i, int p, const FIELDDEF& d) -> int {
            w->Index = i;
            w->Position = p;
            w->Offset = at;
            int size = 0;
            const int e = ReadField(body + at, Len - at, d.DataType, d.Width, &size, &w->Found, &w->Limit);
            if (e != BW_OK) return e;
            const BODYFIELD f{i, p, &d, at, size, body + at + 1, size - 1};
            if (visit(f) != 0) return BW_STOPPED;
            at += size;
            w->Fields++;
            w->End = at;
            return BW_OK;
        });
    if (rc != BW_OK) return w->Error = rc;
    w->Index = -1;
    w->Found = -1;
    return BW_OK;
}

// A body's fields as the walk found them, for the tools that show a body: the inspecting
// visitor's result.
struct BODYREPORT {
    BODYWALK Walk;                       // how the walk ended; Walk.Fields entries below
    BODYFIELD Fields[BODY_FIELD_LIMIT];  // in list order; their values point into the body
};

// Walks the body as BodyWalkT does and keeps every field. Returns r->Walk.Error.
int InspectBody(const char* body, int Len, bool answer, BODYREPORT* r, const MENUCON* menu = MenuCon,
                int menuCount = MENU_COUNT);

// A number field's value as the unpackers store it (a 16-bit one: its low 16 bits).
inline uint32_t FieldNumber(const BODYFIELD& f) { return FieldNumber(f.Def->DataType, f.Value, f.ValueLen); }

// A short English reason for a walk error ("the value runs past the end of the body", ...).
const char* BodyWalkReason(int error);

#endif
