// Loads Quenda by name from its own folder, the way an application does, and reports by its
// exit code what it found: 10 the load was refused; 20 it loaded, start-up failed and every
// entry point failed without the network; 0 it started; other values: something else. A
// failed start-up's reason (Quenda_LastError) goes to standard output.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "str8583.h"

int main() {
    // Only what lies beside this program may be found: no stray Ozmic of the build folder.
    char exe[1024];
    if (plat::executable_path(exe, sizeof exe) < 0) return 2;
    std::filesystem::current_path(std::filesystem::path(exe).parent_path());

    plat::Library quenda;
    if (quenda.open("Quenda.dll") != plat::kOk) return 10;
    auto init = quenda.function<int (*)()>("Quenda_Init");
    auto req_tran = quenda.function<int (*)(STR8583*, int)>("ReqTran");
    auto journal = quenda.function<int (*)(int*)>("GetCurJournal");
    auto work_date = quenda.function<int (*)(char*)>("GetWorkDate");
    auto encrypt = quenda.function<int (*)(const char*, char*)>("Encrypt_Pass");
    auto fn = quenda.function<int (*)()>("fnQuenda");
    auto n = static_cast<int*>(quenda.symbol("nQuenda"));
    auto release = quenda.function<int (*)()>("Quenda_Free");
    auto last_error = quenda.function<int (*)(char*, int)>("Quenda_LastError");
    if (!init || !req_tran || !journal || !work_date || !encrypt || !fn || !n || !release || !last_error) return 3;
    if (fn() != 42 || *n != 0 || release() != 0) return 4;
    if (init() == 0) return 0;
    char reason[1024];
    last_error(reason, sizeof reason);
    std::fputs(reason, stdout);
    std::fflush(stdout);

    STR8583 rec;
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(rec.TrCd, "1110", 5);
    int number = 5;
    char date[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'};
    char pass[17];
    std::memset(pass, 'X', sizeof pass);
    const bool failed = req_tran(&rec, 1) == -1 && std::memcmp(rec.TrCd, "1110", 5) == 0 && journal(&number) == -1 &&
                        number == 0 && work_date(date) == -1 && std::memcmp(date, "untouchd", 8) == 0 &&
                        (encrypt("123456", pass), pass[0] == '\0');
    return failed ? 20 : 30;
}
