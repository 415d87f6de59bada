/*
 * Ties each field position to the place, width and codec of a record member, then turns that into
 * tables of pointers into one given record. The constant table is built from the record's own
 * layout, and a compile-time check keeps each entry at the index equal to its position. Both init
 * functions go through one template that adds the record's address to the stored offsets, so a
 * finished table is good only while that record stays where it is.
 */
#include "initpk.h"

#include <stddef.h>

// Offset, width and name all come from the one member argument, so they cannot disagree: F(2,
// TrCd, 4, 4) takes the offset and size of TrCd and stores the name "TrCd".
#define F(pos, member, type, len) \
    { pos, offsetof(STR8583, member), sizeof(STR8583::member), type, len, #member }
// A placeholder that keeps later entries at their index; position 0 needs one too, as real fields
// start at 1.
#define R(pos) { pos, 0, 0, DT_NONE, 0, nullptr }

// Positions follow the record's member order, except CertStr2, which came last (110).
// Every multiple of 8 up to 104 is reserved. Widths come from the record itself.
constexpr FIELDDEF FieldDef[FIELD_COUNT] = {
    R(0),
    F(1, BagType, 3, 1),
    F(2, TrCd, 4, 4),
    F(3, OldTrCd, 4, 4),
    F(4, Return, 4, 4),
    F(5, BagTotal, 2, 6),
    F(6, Number, 2, 6),
    F(7, SCardNo, 1, 10),
    R(8),
    F(9, ECardNo, 1, 10),
    F(10, SCardSerial, 1, 10),
    F(11, ECardSerial, 1, 10),
    F(12, Acc1, 1, 10),
    F(13, AccType, 3, 1),
    F(14, Loss, 3, 1),
    F(15, Frost, 3, 1),
    R(16),
    F(17, Check, 3, 1),
    F(18, PID, 4, 2),
    F(19, StartPinQuota, 2, 6),
    F(20, UsedAmtQuotaTol, 2, 6),
    F(21, Acc2, 1, 10),
    F(22, SubCd, 4, 10),
    F(23, ToSubCd, 4, 10),
    R(24),
    F(25, Name, 4, 20),
    F(26, IndepName, 4, 20),
    F(27, IdentityType, 3, 1),
    F(28, Identity, 4, 20),
    F(29, Pwd, 4, 16),
    F(30, NewPwd, 4, 16),
    F(31, DeptStr, 4, 32),
    R(32),
    F(33, Knowledge, 4, 4),
    F(34, CountryCd, 4, 4),
    F(35, NationCd, 4, 4),
    F(36, Sex, 3, 1),
    F(37, BirthDay, 4, 10),
    F(38, Begin, 4, 8),
    F(39, ExpDate, 4, 8),
    R(40),
    F(41, DepCd, 4, 10),
    F(42, Job, 4, 4),
    F(43, Phone, 4, 20),
    F(44, Mail, 4, 6),
    F(45, Address, 4, 40),
    F(46, CardType, 3, 1),
    F(47, JnTotal, 2, 6),
    R(48),
    F(49, SubSerial, 2, 6),
    F(50, TranAmt, 1, 10),
    F(51, OldTranAmt, 1, 10),
    F(52, Balance, 1, 10),
    F(53, EnsureAmt, 1, 10),
    F(54, EnsType, 3, 1),
    F(55, FeeAmt, 1, 10),
    R(56),
    F(57, ProRecAmt, 1, 10),
    F(58, ProPayAmt, 1, 10),
    F(59, OldFromJournal, 1, 10),
    F(60, NewFromJournal, 1, 10),
    F(61, JDateTime, 4, 14),
    F(62, PhotoYesNo, 3, 1),
    F(63, PhotoFile, 4, 40),
    R(64),
    F(65, SubSysCode, 4, 4),
    F(66, CompCode, 4, 4),
    F(67, OldCompCode, 4, 4),
    F(68, IP, 4, 16),
    F(69, CardTime, 2, 6),
    F(70, JournalNumber, 1, 10),
    F(71, JournalAmtTotal, 1, 10),
    R(72),
    F(73, Dynamickey, 4, 8),
    F(74, Level, 3, 1),
    F(75, Purview, 4, 200),
    F(76, OpenCloseFlag, 4, 120),
    F(77, EBagBalUpLimit, 1, 10),
    F(78, EBagBalLowLimit, 1, 10),
    F(79, StartDate, 4, 14),
    R(80),
    F(81, EndDate, 4, 14),
    F(82, Oper, 4, 4),
    F(83, OldOperator, 4, 4),
    F(84, Days, 2, 6),
    F(85, Times, 2, 6),
    F(86, Direct, 3, 1),
    F(87, MarginAmt, 1, 10),
    R(88),
    F(89, SettleDate, 4, 8),
    F(90, Summary, 4, 20),
    F(91, AlloCd, 4, 4),
    F(92, CertYes, 3, 1),
    F(93, CertStr1, 4, 255),
    F(94, Filter, 4, 10),
    F(95, TranAmtTotal, 1, 10),
    R(96),
    F(97, JFlag, 3, 1),
    F(98, OldJDateTime, 4, 8),
    F(99, SuperOperator, 4, 4),
    F(100, CertNumber, 2, 6),
    F(101, CertType, 3, 1),
    F(102, AcceNum, 2, 6),
    F(103, DebAmtTotal, 1, 10),
    R(104),
    F(105, CreAmtTotal, 1, 10),
    F(106, CreateType, 3, 1),
    F(107, ToJnTotal, 2, 6),
    F(108, ToBalance, 1, 10),
    F(109, BankCardNo, 4, 20),
    F(110, CertStr2, 4, 255),
};

#undef F
#undef R

namespace {

// Also catches a table that is too short: omitted entries at the end are zero-filled, and their
// Position 0 differs from their index.
constexpr bool IndexedByPosition() {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        // Without R(8), for example, ECardNo with position 9 would sit at index 8 and stop the
        // build here.
        if (FieldDef[i].Position != i) return false;
    }
    return true;
}
// Covers order only; the codec and length in each row are entered by hand and must be matched to
// the member when it changes.
static_assert(IndexedByPosition(), "field table entries must sit at their position");

// A template because the two table structs are separate types with the same member names. The
// table must have room for all 111 entries.
template <class Entry>
void Build(Entry *table, STR8583 *gs8583) {
    // Offsets count bytes, so they are added to a char pointer; adding to an STR8583 pointer would
    // step by whole records.
    char *base = reinterpret_cast<char *>(gs8583);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const FIELDDEF &d = FieldDef[i];
        table[i].Position = d.Position;
        // Reserved entries store offset 0, so without this test they would point at the start of
        // the record instead of being null.
        table[i].ColName = d.DataType == DT_NONE ? nullptr : base + d.Offset;
        table[i].DataType = d.DataType;
        // Width is not carried over; code that needs the member's size reads FieldDef at the same
        // index.
        table[i].Len = d.Len;
    }
}

}  // namespace

void InitPackCon(PACKCON *PackCon, STR8583 *gs8583) { Build(PackCon, gs8583); }

// Only addresses are computed and the record's contents are not touched, so this can run before
// the record is filled.
void InitUnPackCon(UNPACKCON *UnPackCon, STR8583 *gs8583) { Build(UnPackCon, gs8583); }
