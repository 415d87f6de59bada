/*
 * Turns the field table's offsets into member addresses inside one given record, so a built table
 * is usable only while that record lives.
 */
#include "initpk.h"

namespace {

template <class Entry, class Byte>
void Build(Entry* table, Byte* base) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const FIELDDEF& d = FieldDef[i];
        table[i].Position = d.Position;
        // Reserved positions carry offset 0, so without the null they would alias the record's
        // first member.
        table[i].ColName = d.DataType == DT_NONE ? nullptr : base + d.Offset;
        table[i].DataType = d.DataType;
        table[i].Len = d.Len;
    }
}

}  // namespace

void InitPackCon(PACKCON* PackCon, const STR8583* gs8583) { Build(PackCon, reinterpret_cast<const char*>(gs8583)); }

void InitUnPackCon(UNPACKCON* UnPackCon, STR8583* gs8583) { Build(UnPackCon, reinterpret_cast<char*>(gs8583)); }

const char* FieldKindName(int32_t dataType) {
    switch (dataType) {
    case DT_UINT32: return "u32";
    case DT_UINT16: return "u16";
    case DT_CHAR: return "char";
    case DT_TEXT: return "text";
    default: return "-";
    }
}
