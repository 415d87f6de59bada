// The record layout is shared by address with separately built applications, and the field
// table maps wire positions onto it: both must match the published layout byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "initpk.h"
#include "str8583.h"

namespace {

// One expected row, written as literals so that it does not depend on the tables under test. Width
// and len are separate facts and neither can be computed from the other: Pwd has 17 and 16, IP has
// 16 and 16, StartDate has 9 and 14, and a four-byte number has len 10.
struct Member {
    // Also the index of the entry in the built table and in FieldDef.
    int position;
    const char* name;
    // Bytes from the start of the record. Offsets do not always rise with position: CertStr2,
    // position 110, lies at 1164, between CertStr1 (908 + 256) and Filter (1420).
    int offset;
    int width;
    int dataType;
    int len;
};

// The published layout, by position.
// clang-format off
const Member kMembers[] = {
    {1, "BagType", 0, 1, 3, 1},
    {2, "TrCd", 1, 5, 4, 4},
    {3, "OldTrCd", 6, 5, 4, 4},
    {4, "Return", 11, 5, 4, 4},
    {5, "BagTotal", 16, 2, 2, 6},
    {6, "Number", 18, 2, 2, 6},
    {7, "SCardNo", 20, 4, 1, 10},
    {9, "ECardNo", 24, 4, 1, 10},
    {10, "SCardSerial", 28, 4, 1, 10},
    {11, "ECardSerial", 32, 4, 1, 10},
    {12, "Acc1", 36, 4, 1, 10},
    {13, "AccType", 40, 1, 3, 1},
    {14, "Loss", 41, 1, 3, 1},
    {15, "Frost", 42, 1, 3, 1},
    {17, "Check", 43, 1, 3, 1},
    {18, "PID", 44, 3, 4, 2},
    {19, "StartPinQuota", 48, 2, 2, 6},
    {20, "UsedAmtQuotaTol", 50, 2, 2, 6},
    {21, "Acc2", 52, 4, 1, 10},
    {22, "SubCd", 56, 11, 4, 10},
    {23, "ToSubCd", 67, 11, 4, 10},
    {25, "Name", 78, 21, 4, 20},
    {26, "IndepName", 99, 21, 4, 20},
    {27, "IdentityType", 120, 1, 3, 1},
    {28, "Identity", 121, 21, 4, 20},
    {29, "Pwd", 142, 17, 4, 16},
    {30, "NewPwd", 159, 17, 4, 16},
    {31, "DeptStr", 176, 33, 4, 32},
    {33, "Knowledge", 209, 5, 4, 4},
    {34, "CountryCd", 214, 5, 4, 4},
    {35, "NationCd", 219, 5, 4, 4},
    {36, "Sex", 224, 1, 3, 1},
    {37, "BirthDay", 225, 11, 4, 10},
    {38, "Begin", 236, 9, 4, 8},
    {39, "ExpDate", 245, 9, 4, 8},
    {41, "DepCd", 254, 11, 4, 10},
    {42, "Job", 265, 5, 4, 4},
    {43, "Phone", 270, 21, 4, 20},
    {44, "Mail", 291, 7, 4, 6},
    {45, "Address", 298, 41, 4, 40},
    {46, "CardType", 339, 1, 3, 1},
    {47, "JnTotal", 340, 2, 2, 6},
    {49, "SubSerial", 342, 2, 2, 6},
    {50, "TranAmt", 344, 4, 1, 10},
    {51, "OldTranAmt", 348, 4, 1, 10},
    {52, "Balance", 352, 4, 1, 10},
    {53, "EnsureAmt", 356, 4, 1, 10},
    {54, "EnsType", 360, 1, 3, 1},
    {55, "FeeAmt", 364, 4, 1, 10},
    {57, "ProRecAmt", 368, 4, 1, 10},
    {58, "ProPayAmt", 372, 4, 1, 10},
    {59, "OldFromJournal", 376, 4, 1, 10},
    {60, "NewFromJournal", 380, 4, 1, 10},
    {61, "JDateTime", 384, 15, 4, 14},
    {62, "PhotoYesNo", 399, 1, 3, 1},
    {63, "PhotoFile", 400, 41, 4, 40},
    {65, "SubSysCode", 441, 5, 4, 4},
    {66, "CompCode", 446, 5, 4, 4},
    {67, "OldCompCode", 451, 5, 4, 4},
    {68, "IP", 456, 16, 4, 16},
    {69, "CardTime", 472, 2, 2, 6},
    {70, "JournalNumber", 476, 4, 1, 10},
    {71, "JournalAmtTotal", 480, 4, 1, 10},
    {73, "Dynamickey", 484, 17, 4, 8},
    {74, "Level", 501, 1, 3, 1},
    {75, "Purview", 502, 201, 4, 200},
    {76, "OpenCloseFlag", 703, 121, 4, 120},
    {77, "EBagBalUpLimit", 824, 4, 1, 10},
    {78, "EBagBalLowLimit", 828, 4, 1, 10},
    {79, "StartDate", 832, 9, 4, 14},
    {81, "EndDate", 841, 9, 4, 14},
    {82, "Oper", 850, 5, 4, 4},
    {83, "OldOperator", 855, 5, 4, 4},
    {84, "Days", 860, 2, 2, 6},
    {85, "Times", 862, 2, 2, 6},
    {86, "Direct", 864, 1, 3, 1},
    {87, "MarginAmt", 868, 4, 1, 10},
    {89, "SettleDate", 872, 9, 4, 8},
    {90, "Summary", 881, 21, 4, 20},
    {91, "AlloCd", 902, 5, 4, 4},
    {92, "CertYes", 907, 1, 3, 1},
    {93, "CertStr1", 908, 256, 4, 255},
    {94, "Filter", 1420, 11, 4, 10},
    {95, "TranAmtTotal", 1432, 4, 1, 10},
    {97, "JFlag", 1436, 1, 3, 1},
    {98, "OldJDateTime", 1437, 9, 4, 8},
    {99, "SuperOperator", 1446, 5, 4, 4},
    {100, "CertNumber", 1452, 2, 2, 6},
    {101, "CertType", 1454, 1, 3, 1},
    {102, "AcceNum", 1456, 2, 2, 6},
    {103, "DebAmtTotal", 1460, 4, 1, 10},
    {105, "CreAmtTotal", 1464, 4, 1, 10},
    {106, "CreateType", 1468, 1, 3, 1},
    {107, "ToJnTotal", 1470, 2, 2, 6},
    {108, "ToBalance", 1472, 4, 1, 10},
    {109, "BankCardNo", 1476, 21, 4, 20},
    {110, "CertStr2", 1164, 256, 4, 255},};
// clang-format on

TEST(FieldTable, MatchesThePublishedLayout) {
    static STR8583 rec;
    PACKCON table[FIELD_COUNT];
    InitPackCon(table, &rec);
    // A char pointer makes the subtraction below count bytes, which is the unit of the expected
    // offsets.
    const char* base = reinterpret_cast<const char*>(&rec);

    std::vector<bool> isMember(FIELD_COUNT, false);
    // Indexed by data type code, 0 to 4; slot 0 counts the reserved positions.
    int perType[5] = {};
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        isMember[m.position] = true;
        const PACKCON& e = table[m.position];
        EXPECT_EQ(e.Position, m.position);
        EXPECT_EQ(e.ColName - base, m.offset);
        EXPECT_EQ(e.DataType, m.dataType);
        EXPECT_EQ(e.Len, m.len);
        // Width and Name are read from FieldDef, while the checks above read the entries
        // InitPackCon filled in, so both tables are held to the same row.
        EXPECT_EQ(FieldDef[m.position].Width, m.width);
        EXPECT_STREQ(FieldDef[m.position].Name, m.name);
        ++perType[m.dataType];
    }
    // Visits the positions that no row claimed. A row missing from the list shows up here: without
    // position 9, for instance, 9 % 8 is 1 and the check fails.
    for (int p = 0; p < FIELD_COUNT; ++p) {
        if (isMember[p]) continue;
        SCOPED_TRACE(p);
        EXPECT_EQ(p % 8, 0) << "only multiples of 8 are reserved";
        EXPECT_EQ(table[p].Position, p);
        EXPECT_EQ(table[p].ColName, nullptr);
        EXPECT_EQ(table[p].DataType, DT_NONE);
        EXPECT_EQ(table[p].Len, 0);
        ++perType[0];
    }
    // The tallies were made with the literal codes of the rows, so reading them through the DT_
    // names ties those names to the literals. The four member types add up to 24 + 12 + 16 + 45 =
    // 97, and the 14 reserved positions are 0, 8, and so on up to 104.
    EXPECT_EQ(perType[DT_UINT32], 24);
    EXPECT_EQ(perType[DT_UINT16], 12);
    EXPECT_EQ(perType[DT_CHAR], 16);
    EXPECT_EQ(perType[DT_TEXT], 45);
    EXPECT_EQ(perType[DT_NONE], 14);
}

// Members tile the record without overlap; what is left is exactly the alignment gaps.
TEST(FieldTable, MembersCoverTheRecordButItsAlignmentGaps) {
    // Holds the position that owns each byte. Zero can mean "free" because position 0 is reserved
    // and the loop starts at 1.
    std::vector<int> owner(sizeof(STR8583), 0);
    for (int p = 1; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        for (int i = 0; i < d.Width; ++i) {
            // Must stop the test before the next lines use the index. The limit is the record's
            // full size: the last member ends at 1476 + 21 = 1497, and three bytes of padding
            // bring it to a multiple of four.
            ASSERT_LT(d.Offset + i, 1500);
            EXPECT_EQ(owner[d.Offset + i], 0) << "positions " << p << " and " << owner[d.Offset + i] << " overlap";
            owner[d.Offset + i] = p;
        }
    }
    std::vector<int> gaps;
    for (int i = 0; i < 1500; ++i)
        if (owner[i] == 0) gaps.push_back(i);
    // Each run of gaps comes before a member that needs alignment, or ends the record. PID covers
    // 44 to 46 and the two-byte StartPinQuota starts at 48, leaving 47; EnsType is at 360 and the
    // four-byte FeeAmt at 364, leaving 361 to 363.
    const std::vector<int> expected = {47,   361,  362,  363,  474,  475,  865,  866,  867,
                                       1431, 1451, 1455, 1458, 1459, 1469, 1497, 1498, 1499};
    EXPECT_EQ(gaps, expected);
}

// The passwords and the session key are masked wherever members are shown; the by-name
// table the tools use says the same of every member as the field table.
TEST(FieldTable, OnlyThePasswordsAndTheSessionKeyAreSecret) {
    for (int p = 0; p < FIELD_COUNT; ++p) {
        const FIELDDEF& d = FieldDef[p];
        // Reserved positions may have no name, so the null test has to come before strcmp. For
        // them the expected flag is false.
        const bool secret =
            d.Name != nullptr && (std::strcmp(d.Name, "Pwd") == 0 || std::strcmp(d.Name, "NewPwd") == 0 ||
                                  std::strcmp(d.Name, "Dynamickey") == 0);
        // Compares in both directions: a password without the flag fails, and so does any other
        // member that carries it.
        EXPECT_EQ(d.Secret, secret) << p;
    }
    int named = 0;
    for (const ozmic::MemberInfo& m : ozmic::kRecordMembers) {
        SCOPED_TRACE(m.name);
        // Looked up by the row's own position, so the order of rows in kRecordMembers does not
        // matter.
        const FIELDDEF& d = FieldDef[m.position];
        EXPECT_STREQ(d.Name, m.name);
        EXPECT_EQ(d.Offset, m.offset);
        EXPECT_EQ(d.Width, m.width);
        // The enum's numeric values must equal the codes in the field table, because they are
        // compared after a plain cast.
        EXPECT_EQ(d.DataType, static_cast<int32_t>(m.type));
        EXPECT_EQ(d.Secret, m.secret);
        ++named;
    }
    // Without this count, a member left out of kRecordMembers would go unnoticed, since the loop
    // checks only the rows that are there.
    EXPECT_EQ(named, 97);
}

TEST(FieldTable, TwoRecordsGiveTheSameEntriesButColName) {
    static STR8583 a, b;
    PACKCON pa[FIELD_COUNT];
    UNPACKCON ub[FIELD_COUNT];
    // The two tables start with different fill bytes, so a field that neither function writes
    // differs between them and fails the comparison, instead of matching by chance.
    std::memset(pa, 0xA5, sizeof pa);
    std::memset(ub, 0x5A, sizeof ub);
    InitPackCon(pa, &a);
    InitUnPackCon(ub, &b);
    for (int p = 0; p < FIELD_COUNT; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pa[p].Position, ub[p].Position);
        EXPECT_EQ(pa[p].DataType, ub[p].DataType);
        EXPECT_EQ(pa[p].Len, ub[p].Len);
        // A reserved entry must be null in both tables; a null pointer has no meaningful distance
        // from its record.
        if (pa[p].ColName == nullptr) {
            EXPECT_EQ(ub[p].ColName, nullptr);
        } else {
            // The absolute addresses differ between the two records, so each pointer is measured
            // from its own record and only the distances are compared.
            EXPECT_EQ(pa[p].ColName - reinterpret_cast<char*>(&a), ub[p].ColName - reinterpret_cast<char*>(&b));
        }
    }
}

}  // namespace
