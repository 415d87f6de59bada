// packdemo: packs a sample transaction record into its message body and shows the body in
// hex and field by field: what travels for one transaction, before sealing.
//
//   packdemo                 the request of "1110" (open an account and issue a card)
//   packdemo CODE [--answer] the same sample record under another code, request or answer
#include <stdio.h>
#include <string.h>

#include <string>

#include "cc_version.h"
#include "bodywalk.h"
#include "platform/escape.h"
#include "wire/codes.h"
#include "wire/frame.h"

namespace {

// Plausible values for every member a "1110" request carries; no key material.
void FillSample(STR8583& r) {
    memset(&r, 0, sizeof r);
    r.BagType = '0';
    strcpy(r.TrCd, "1110");
    strcpy(r.Return, wire::kReturnOk);
    r.SCardNo = 100234;
    r.SCardSerial = 3405691582u;
    strcpy(r.PID, "01");
    r.StartPinQuota = 200;
    r.UsedAmtQuotaTol = 0;
    r.Acc2 = 20240001;
    strcpy(r.SubCd, "201");
    strcpy(r.ToSubCd, "202");
    strcpy(r.Name, "Zhang Wei");
    strcpy(r.IndepName, "ZW");
    r.IdentityType = '1';
    strcpy(r.Identity, "110101199001010016");
    strcpy(r.Pwd, "A1B2C3D4E5F60718");  // as a terminal sends it: already enciphered (sample)
    strcpy(r.NewPwd, "");
    strcpy(r.DeptStr, "School of Physics");
    strcpy(r.Knowledge, "11");
    strcpy(r.CountryCd, "156");
    strcpy(r.NationCd, "01");
    r.Sex = '1';
    strcpy(r.BirthDay, "1990-03-07");
    strcpy(r.Begin, "20240901");
    strcpy(r.ExpDate, "20280731");
    strcpy(r.DepCd, "0203");
    strcpy(r.Job, "01");
    strcpy(r.Phone, "010-62751234");
    strcpy(r.Mail, "100871");
    strcpy(r.Address, "5 Yiheyuan Road, Haidian");
    r.CardType = 'A';
    r.TranAmt = 5000;
    r.NewFromJournal = 880001;
    strcpy(r.JDateTime, "20240902093015");
    r.PhotoYesNo = '0';
    strcpy(r.PhotoFile, "");
    strcpy(r.SubSysCode, "0001");
    strcpy(r.CompCode, "0012");
    strcpy(r.Oper, "0007");
    strcpy(r.Summary, "new student card");
    r.CertYes = '0';
    r.CertType = '1';
    r.CreateType = '0';
    strcpy(r.BankCardNo, "6222020200112233445");
}

// Bytes as they are where printable, \xHH otherwise (a backslash and a quote too, so the
// value reads back exactly), and one value stays on one line.
std::string Printable(const char* p, int n) {
    std::string s;
    char shown[4];
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        s.append(shown, cc_escape_byte(cc_escape_keeps(CC_ESCAPE_EXACT, c), c, shown));
    }
    return s;
}

void HexDump(const char* body, int len) {
    for (int at = 0; at < len; at += 16) {
        printf("  %04X  ", at);
        for (int i = 0; i < 16; ++i) {
            if (at + i < len) printf("%02X ", static_cast<unsigned char>(body[at + i]));
            else printf("   ");
        }
        printf(" |");
        for (int i = 0; i < 16 && at + i < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(body[at + i]);
            putchar(c >= 0x20 && c < 0x7f ? c : '.');
        }
        printf("|\n");
    }
}

// The demo's visitor: each field as the receiver's walk finds it in the body.
void ShowFields(const BODYREPORT& r) {
    printf("\n  %-6s %-4s %-16s %-5s %-4s value\n", "offset", "pos", "member", "type", "len");
    for (int i = 0; i < r.Walk.Fields; ++i) {
        const BODYFIELD& f = r.Fields[i];
        const FIELDDEF& d = *f.Def;
        const std::string v = Printable(f.Value, f.ValueLen);
        printf("  %-6d %-4d %-16s %-5s %-4d %s\n", f.Offset, f.Position, d.Name, FieldKindName(d.DataType), f.ValueLen,
               d.DataType == DT_TEXT   ? ("\"" + v + "\"").c_str()
               : d.DataType == DT_CHAR ? ("'" + v + "'").c_str()
                                       : v.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (cc_version_requested(argc, argv, "packdemo")) return 0;
    const char* code = "1110";
    bool answer = false, codeGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--answer") == 0) {
            answer = true;
        } else if (strlen(argv[i]) == 4 && !codeGiven) {
            code = argv[i];
            codeGiven = true;
        } else {
            fprintf(stderr,
                    "usage: packdemo [CODE] [--answer]\n  CODE: a four-digit transaction code (default 1110)\n");
            return 2;
        }
    }
    const MENUCON* entry = FindMenuCon(code);
    if (entry == nullptr) {
        fprintf(stderr, "packdemo: %s is not a transaction code of the catalogue\n", code);
        return 2;
    }

    STR8583 rec;
    FillSample(rec);
    memcpy(rec.TrCd, code, 4);
    char body[BODY_MAX];
    int len = 0;
    if ((answer ? RetPack : Pack)(&rec, body, &len) != 0) {
        fprintf(stderr, "packdemo: packing failed\n");
        return 1;
    }
    static BODYREPORT report;
    if (InspectBody(body, len, answer, &report) != BW_OK) {
        fprintf(stderr, "packdemo: the packed body does not read back: %s\n", BodyWalkReason(report.Walk.Error));
        return 1;
    }
    const int unit = wire::kSealedBodyUnit;
    printf("Transaction %s %s: %d fields, %d bytes of body (%d after the fill to %d)\n\n", code,
           answer ? "answer" : "request", report.Walk.Fields, len, (len + unit - 1) / unit * unit, unit);
    HexDump(body, len);
    ShowFields(report);
    return 0;
}
