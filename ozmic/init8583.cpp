// Init8583: a complete, packable sample record (transaction "1110") for applications and tests
// that need one without real data. The person, password and key samples are made up.
#include <cstring>

#include "ozmic.h"

namespace {

// Every sample must leave room for its terminator; checked when the library is compiled.
template <std::size_t N, std::size_t M>
void Put(char (&member)[N], const char (&text)[M]) noexcept {
    // N is deduced from the member's array type and M from the literal, terminator counted: "1110"
    // gives M = 5, so its member needs at least 5 bytes.
    static_assert(M <= N, "sample text does not fit its member");
    // Copies the terminator too, but bytes after it keep what they held, so a shorter sample does
    // not clear a longer old text.
    std::memcpy(member, text, M);
}

}  // namespace

// Assigns members one by one and never clears the record: members not assigned keep the caller's
// values, so zero the record first if all of it must be defined. A null pointer is ignored without
// any report.
extern "C" CC_EXPORT void Init8583(STR8583* Pkg8583) {
    if (!Pkg8583) return;
    STR8583& r = *Pkg8583;
    // In record order. Not touched, by design: CertStr2, CertType, AcceNum, DebAmtTotal,
    // CreAmtTotal, CreateType, ToJnTotal, ToBalance, BankCardNo.
    r.BagType = '1';
    Put(r.TrCd, "1110");
    Put(r.OldTrCd, "1310");
    Put(r.Return, "0000");
    r.BagTotal = 10;
    r.Number = 100;
    r.SCardNo = 1234567890u;
    // Above 2147483647, the signed 32-bit maximum, but within the unsigned 32-bit range that this
    // field's codec covers.
    r.ECardNo = 4200000000u;
    r.SCardSerial = 9999;
    r.ECardSerial = 8888;
    r.Acc1 = 129121;
    // Single-character members take the digit character '0', not the number 0, which would be a
    // null byte.
    r.AccType = '0';
    r.Loss = '0';
    r.Frost = '0';
    r.Check = '0';
    Put(r.PID, "01");
    r.StartPinQuota = 999;
    r.UsedAmtQuotaTol = 12912;
    r.Acc2 = 9999999;
    Put(r.SubCd, "111100002");
    Put(r.ToSubCd, "999988887");
    Put(r.Name, "testpersona");
    Put(r.IndepName, "independent");
    r.IdentityType = '1';
    Put(r.Identity, "000000000000000001");
    // Sixteen characters, the full nominal length in the field table, so the member needs a
    // seventeenth byte for the terminator.
    Put(r.Pwd, "samplepwd0000001");
    Put(r.NewPwd, "samplepwd0000002");
    Put(r.DeptStr, "sampledepartment0001");
    Put(r.Knowledge, "0001");
    Put(r.CountryCd, "1000");
    Put(r.NationCd, "200");
    r.Sex = '1';
    Put(r.BirthDay, "20001010");
    Put(r.Begin, "20020101");
    Put(r.ExpDate, "20101010");
    Put(r.DepCd, "1111");
    Put(r.Job, "100");
    Put(r.Phone, "10000000000");
    Put(r.Mail, "100036");
    Put(r.Address, "aaaaaaaaaaaaaaaaaaaaaa");
    r.CardType = 'A';
    r.JnTotal = 50;
    r.SubSerial = 2;
    r.TranAmt = 99999;
    r.OldTranAmt = 88888;
    r.Balance = 9999;
    r.EnsureAmt = 10000;
    r.EnsType = '2';
    r.FeeAmt = 1000;
    r.ProRecAmt = 10;
    r.ProPayAmt = 20;
    r.OldFromJournal = 9999;
    r.NewFromJournal = 9999;
    // Fourteen digits, date then time: 20020516 followed by 101010. OldJDateTime below holds only
    // the eight date digits.
    Put(r.JDateTime, "20020516101010");
    r.PhotoYesNo = '0';
    Put(r.PhotoFile, "testpersona.jmg");
    Put(r.SubSysCode, "1111");
    Put(r.CompCode, "2222");
    Put(r.OldCompCode, "3333");
    Put(r.IP, "192.168.10.20");
    r.CardTime = 10;
    r.JournalNumber = 10;
    r.JournalAmtTotal = 10;
    Put(r.Dynamickey, "samplek1");
    r.Level = '9';
    Put(r.Purview, "purview1");
    Put(r.OpenCloseFlag, "1110000111919191199191919");
    r.EBagBalUpLimit = 10;
    r.EBagBalLowLimit = 20;
    Put(r.StartDate, "20000101");
    Put(r.EndDate, "20101010");
    Put(r.Oper, "1000");
    Put(r.OldOperator, "2000");
    r.Days = 10;
    r.Times = 100;
    r.Direct = '1';
    r.MarginAmt = 10000;
    Put(r.SettleDate, "20020101");
    Put(r.Summary, "summary0001");
    Put(r.AlloCd, "0004");
    r.CertYes = '0';
    Put(r.CertStr1, "samplecertificate0000000000000001");
    Put(r.Filter, "Filter");
    r.TranAmtTotal = 55555;
    r.JFlag = '1';
    Put(r.OldJDateTime, "19970701");
    Put(r.SuperOperator, "1555");
    // The field table gives this member the 16-bit unsigned codec, so a sample must not exceed
    // 65535.
    r.CertNumber = 45678;
}
