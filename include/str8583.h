/* The transaction record and the message header: fixed binary layouts shared with
 * applications built separately, which pass them by address. Plain C, natural alignment;
 * every offset is checked below so a compiler or packing change cannot move a member. */
#ifndef STR8583_H
#define STR8583_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define STR8583_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define STR8583_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* One transaction, request or answer. Texts are zero-terminated: text[N] holds at most
 * N-1 characters. Numbers are unsigned and travel as decimal text. The bytes between
 * members are alignment gaps with no meaning. */
typedef struct STR8583 {
    char BagType;                 /* message kind character */
    char TrCd[5];                 /* transaction code, four digits; key of the catalogue */
    char OldTrCd[5];              /* code of an earlier transaction */
    char Return[5];               /* return code, four characters; "0000" is success */
    uint16_t BagTotal;
    uint16_t Number;
    uint32_t SCardNo;             /* card number */
    uint32_t ECardNo;             /* card number */
    uint32_t SCardSerial;         /* card serial number */
    uint32_t ECardSerial;         /* card serial number */
    uint32_t Acc1;                /* account number */
    char AccType;                 /* account type character */
    char Loss;                    /* lost-card flag character */
    char Frost;                   /* frozen flag character */
    char Check;
    char PID[3];
    uint16_t StartPinQuota;
    uint16_t UsedAmtQuotaTol;
    uint32_t Acc2;                /* account number */
    char SubCd[11];
    char ToSubCd[11];
    char Name[21];                /* person name */
    char IndepName[21];
    char IdentityType;            /* identity document type character */
    char Identity[21];            /* identity document number */
    char Pwd[17];                 /* password text */
    char NewPwd[17];              /* new password text */
    char DeptStr[33];             /* department text */
    char Knowledge[5];
    char CountryCd[5];            /* country code */
    char NationCd[5];
    char Sex;                     /* sex character */
    char BirthDay[11];            /* date of birth */
    char Begin[9];                /* start date, YYYYMMDD */
    char ExpDate[9];              /* expiry date, YYYYMMDD */
    char DepCd[11];               /* department code */
    char Job[5];                  /* job code */
    char Phone[21];               /* telephone number */
    char Mail[7];
    char Address[41];             /* address */
    char CardType;                /* card type character */
    uint16_t JnTotal;
    uint16_t SubSerial;
    uint32_t TranAmt;             /* transaction amount */
    uint32_t OldTranAmt;          /* amount of the earlier transaction */
    uint32_t Balance;             /* balance */
    uint32_t EnsureAmt;
    char EnsType;
    uint32_t FeeAmt;              /* fee amount */
    uint32_t ProRecAmt;
    uint32_t ProPayAmt;
    uint32_t OldFromJournal;      /* journal number */
    uint32_t NewFromJournal;      /* journal number; the sign-on answer carries the terminal's journal base here */
    char JDateTime[15];           /* journal date and time, 14 digits YYYYMMDDhhmmss */
    char PhotoYesNo;              /* photo flag: "1" when a photo file travels with the transaction */
    char PhotoFile[41];           /* photo file name */
    char SubSysCode[5];           /* subsystem code */
    char CompCode[5];             /* terminal code */
    char OldCompCode[5];          /* earlier terminal code */
    char IP[16];                  /* IP address as dotted text */
    uint16_t CardTime;
    uint32_t JournalNumber;       /* journal number */
    uint32_t JournalAmtTotal;
    char Dynamickey[17];          /* session key text (16 characters), delivered by sign-on */
    char Level;                   /* level character */
    char Purview[201];            /* permission string */
    char OpenCloseFlag[121];      /* flag string */
    uint32_t EBagBalUpLimit;      /* purse balance upper limit */
    uint32_t EBagBalLowLimit;     /* purse balance lower limit */
    char StartDate[9];            /* start date, YYYYMMDD */
    char EndDate[9];              /* end date, YYYYMMDD */
    char Oper[5];                 /* operator code */
    char OldOperator[5];          /* earlier operator code */
    uint16_t Days;
    uint16_t Times;
    char Direct;
    uint32_t MarginAmt;
    char SettleDate[9];           /* settlement date, YYYYMMDD; sign-on sets the terminal's work date from it */
    char Summary[21];             /* summary text */
    char AlloCd[5];
    char CertYes;
    char CertStr1[256];
    char CertStr2[256];
    char Filter[11];              /* filter text */
    uint32_t TranAmtTotal;        /* total amount */
    char JFlag;                   /* journal flag character */
    char OldJDateTime[9];         /* earlier journal date, YYYYMMDD */
    char SuperOperator[5];        /* supervisor operator code */
    uint16_t CertNumber;
    char CertType;
    uint16_t AcceNum;
    uint32_t DebAmtTotal;         /* debit total */
    uint32_t CreAmtTotal;         /* credit total */
    char CreateType;
    uint16_t ToJnTotal;
    uint32_t ToBalance;
    char BankCardNo[21];          /* bank card number */
} STR8583;

/* The layout applications rely on, member by member: a compiler or packing option that
 * would move a member stops the build here. Ozmic takes offsets and widths from the record
 * itself; the only other place these numbers stand is the field-table test's table of the
 * published layout, written out again on purpose so that the table Ozmic builds is checked
 * against numbers it did not derive. */
#define STR8583_LAYOUT(member, offset) \
    STR8583_STATIC_ASSERT(offsetof(STR8583, member) == (offset), "STR8583." #member " moved")
STR8583_LAYOUT(BagType, 0);
STR8583_LAYOUT(TrCd, 1);
STR8583_LAYOUT(OldTrCd, 6);
STR8583_LAYOUT(Return, 11);
STR8583_LAYOUT(BagTotal, 16);
STR8583_LAYOUT(Number, 18);
STR8583_LAYOUT(SCardNo, 20);
STR8583_LAYOUT(ECardNo, 24);
STR8583_LAYOUT(SCardSerial, 28);
STR8583_LAYOUT(ECardSerial, 32);
STR8583_LAYOUT(Acc1, 36);
STR8583_LAYOUT(AccType, 40);
STR8583_LAYOUT(Loss, 41);
STR8583_LAYOUT(Frost, 42);
STR8583_LAYOUT(Check, 43);
STR8583_LAYOUT(PID, 44);
STR8583_LAYOUT(StartPinQuota, 48);
STR8583_LAYOUT(UsedAmtQuotaTol, 50);
STR8583_LAYOUT(Acc2, 52);
STR8583_LAYOUT(SubCd, 56);
STR8583_LAYOUT(ToSubCd, 67);
STR8583_LAYOUT(Name, 78);
STR8583_LAYOUT(IndepName, 99);
STR8583_LAYOUT(IdentityType, 120);
STR8583_LAYOUT(Identity, 121);
STR8583_LAYOUT(Pwd, 142);
STR8583_LAYOUT(NewPwd, 159);
STR8583_LAYOUT(DeptStr, 176);
STR8583_LAYOUT(Knowledge, 209);
STR8583_LAYOUT(CountryCd, 214);
STR8583_LAYOUT(NationCd, 219);
STR8583_LAYOUT(Sex, 224);
STR8583_LAYOUT(BirthDay, 225);
STR8583_LAYOUT(Begin, 236);
STR8583_LAYOUT(ExpDate, 245);
STR8583_LAYOUT(DepCd, 254);
STR8583_LAYOUT(Job, 265);
STR8583_LAYOUT(Phone, 270);
STR8583_LAYOUT(Mail, 291);
STR8583_LAYOUT(Address, 298);
STR8583_LAYOUT(CardType, 339);
STR8583_LAYOUT(JnTotal, 340);
STR8583_LAYOUT(SubSerial, 342);
STR8583_LAYOUT(TranAmt, 344);
STR8583_LAYOUT(OldTranAmt, 348);
STR8583_LAYOUT(Balance, 352);
STR8583_LAYOUT(EnsureAmt, 356);
STR8583_LAYOUT(EnsType, 360);
STR8583_LAYOUT(FeeAmt, 364);
STR8583_LAYOUT(ProRecAmt, 368);
STR8583_LAYOUT(ProPayAmt, 372);
STR8583_LAYOUT(OldFromJournal, 376);
STR8583_LAYOUT(NewFromJournal, 380);
STR8583_LAYOUT(JDateTime, 384);
STR8583_LAYOUT(PhotoYesNo, 399);
STR8583_LAYOUT(PhotoFile, 400);
STR8583_LAYOUT(SubSysCode, 441);
STR8583_LAYOUT(CompCode, 446);
STR8583_LAYOUT(OldCompCode, 451);
STR8583_LAYOUT(IP, 456);
STR8583_LAYOUT(CardTime, 472);
STR8583_LAYOUT(JournalNumber, 476);
STR8583_LAYOUT(JournalAmtTotal, 480);
STR8583_LAYOUT(Dynamickey, 484);
STR8583_LAYOUT(Level, 501);
STR8583_LAYOUT(Purview, 502);
STR8583_LAYOUT(OpenCloseFlag, 703);
STR8583_LAYOUT(EBagBalUpLimit, 824);
STR8583_LAYOUT(EBagBalLowLimit, 828);
STR8583_LAYOUT(StartDate, 832);
STR8583_LAYOUT(EndDate, 841);
STR8583_LAYOUT(Oper, 850);
STR8583_LAYOUT(OldOperator, 855);
STR8583_LAYOUT(Days, 860);
STR8583_LAYOUT(Times, 862);
STR8583_LAYOUT(Direct, 864);
STR8583_LAYOUT(MarginAmt, 868);
STR8583_LAYOUT(SettleDate, 872);
STR8583_LAYOUT(Summary, 881);
STR8583_LAYOUT(AlloCd, 902);
STR8583_LAYOUT(CertYes, 907);
STR8583_LAYOUT(CertStr1, 908);
STR8583_LAYOUT(CertStr2, 1164);
STR8583_LAYOUT(Filter, 1420);
STR8583_LAYOUT(TranAmtTotal, 1432);
STR8583_LAYOUT(JFlag, 1436);
STR8583_LAYOUT(OldJDateTime, 1437);
STR8583_LAYOUT(SuperOperator, 1446);
STR8583_LAYOUT(CertNumber, 1452);
STR8583_LAYOUT(CertType, 1454);
STR8583_LAYOUT(AcceNum, 1456);
STR8583_LAYOUT(DebAmtTotal, 1460);
STR8583_LAYOUT(CreAmtTotal, 1464);
STR8583_LAYOUT(CreateType, 1468);
STR8583_LAYOUT(ToJnTotal, 1470);
STR8583_LAYOUT(ToBalance, 1472);
STR8583_LAYOUT(BankCardNo, 1476);
#undef STR8583_LAYOUT
STR8583_STATIC_ASSERT(sizeof(STR8583) == 1500, "STR8583 must be 1500 bytes");

/* The 48-byte message header, sent and received as this exact byte image (little-endian).
 * The gaps after KeyType and Priv are written as zero and never read. */
typedef struct BAGHEAD {
    char KeyType;                 /* key of the body: '0' static, '1' session */
    int32_t ReportId;             /* carried unchanged */
    char Priv;                    /* carried unchanged */
    int32_t DataLen;              /* length of the sealed body that follows; multiple of 16 */
    unsigned char SyncStr[16];    /* key check value: the check text sealed under the body key */
    unsigned char BitMap[16];     /* request: the version marker, no terminator; answer: zero */
} BAGHEAD;

STR8583_STATIC_ASSERT(offsetof(BAGHEAD, KeyType) == 0, "BAGHEAD.KeyType moved");
STR8583_STATIC_ASSERT(offsetof(BAGHEAD, ReportId) == 4, "BAGHEAD.ReportId moved");
STR8583_STATIC_ASSERT(offsetof(BAGHEAD, Priv) == 8, "BAGHEAD.Priv moved");
STR8583_STATIC_ASSERT(offsetof(BAGHEAD, DataLen) == 12, "BAGHEAD.DataLen moved");
STR8583_STATIC_ASSERT(offsetof(BAGHEAD, SyncStr) == 16, "BAGHEAD.SyncStr moved");
STR8583_STATIC_ASSERT(offsetof(BAGHEAD, BitMap) == 32, "BAGHEAD.BitMap moved");
STR8583_STATIC_ASSERT(sizeof(BAGHEAD) == 48, "BAGHEAD must be 48 bytes");

#endif
