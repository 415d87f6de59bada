// reqtran: runs one card system transaction from the command line, the way a terminal
// application does: loads Quenda by name, fills a record, calls ReqTran, shows the answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cc_version.h"
#include "platform/platform.h"
#include "quenda.h"
#include "reqtran_check.h"
#include "codetable.h"
#include "membernames.h"
#include "wire/codes.h"

namespace {

const char kUsage[] =
    "usage: reqtran [options] [Member=value ...]\n"
    "\n"
    "Runs one transaction through the Quenda library against the data service named in\n"
    "Zennor.ini (in the Windows directory; $WINDIR on POSIX). The record is filled from the\n"
    "Member=value arguments (member names as in STR8583, e.g. TrCd=1010 TranAmt=250\n"
    "PhotoYesNo=1 PhotoFile=sub\\face.jpg); numbers are decimal, a character member takes\n"
    "one character, a text at most its width less one. Member=- takes the value from the\n"
    "next line of standard input instead (each '-' reads one line, in the order of the\n"
    "arguments; a line longer than the member holds is refused, never cut).\n"
    "Pwd, NewPwd and Dynamickey take only '-', since a value on the command line shows in\n"
    "the process list while the exchange runs. The result of ReqTran and every non-empty\n"
    "member of the answer are printed, one Member=value per line; Pwd, NewPwd and\n"
    "Dynamickey are masked unless --show-secrets is given.\n"
    "\n"
    "options:\n"
    "  --then               starts the next transaction's members: the transactions run one\n"
    "                       after another in this one terminal process (one sign-on)\n"
    "  --timeout S          ReqTran's time-out in seconds (0, the default, means 20)\n"
    "  --journal            hand out the next journal number (GetCurJournal); may repeat\n"
    "  --workdate           print the work date (GetWorkDate)\n"
    "  --encrypt-pass -     print the encrypted form of the password on the next line of\n"
    "                       standard input (Encrypt_Pass); only '-' is taken, keeping the\n"
    "                       password out of process lists; a password longer than the 6\n"
    "                       characters Encrypt_Pass takes is refused\n"
    "  --show-secrets       show Pwd, NewPwd and Dynamickey of the answers in clear\n"
    "  --library NAME       the library to load (default Quenda.dll)\n"
    "  --members            list the member names with their types and widths\n"
    "  --members CODE       the members the request and the answer of that transaction code\n"
    "                       carry, in the order they travel\n"
    "  --help               this text\n"
    "\n"
    "The transactions run first (when members are given), then the other calls in the\n"
    "order given. A call that fails is followed by a line 'reason: ...', the library's\n"
    "reason (Quenda_LastError); a call that succeeded but has something to say (ReqErr.log\n"
    "cannot be written) by a line 'note: ...'. Texts of the library and the service are\n"
    "GB2312 and are printed in the terminal's character set (that of the locale; on\n"
    "Windows the console's code page), as they are where that reads GB2312 or is plain\n"
    "ASCII (the C locale). ReqErr.log itself stays GB2312.\n"
    "\n"
    "Exit status, of the first call that did not succeed:\n"
    "  0  every call succeeded: each transaction answered with Return 0000\n"
    "  1  answered, but not with Return 0000 (the data service refused it, or said 4400\n"
    "     to the last attempt: not run)\n"
    "  2  usage or input error\n"
    "  3  the library cannot be loaded or did not start (on Windows a Quenda that cannot\n"
    "     start refuses to load: its reason is the last line of ReqErr.log)\n"
    "  4  ReqTran -1: not sent (no connection, the request could not be packed or sent\n"
    "     whole, or the first sign-on was refused); also a failed --journal or --workdate\n"
    "  5  ReqTran -2: the photo upload failed\n"
    "  6  ReqTran -3: outcome unknown (ask the data service before sending it again);\n"
    "     not sent when TrCd does not begin with 4400 (the first sign-on failed)\n"
    "  7  ReqTran -4: answered, but the photo download failed\n";

// The exit statuses above.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;
constexpr int kExitFailedBase = 3;  // ReqTran -n exits 3 + n

// The answer says the transaction ran as asked.
bool answered_ok(const STR8583& rec) {
    return wire::IsCode(rec.Return, wire::kReturnOk) && !wire::IsCode(rec.TrCd, wire::kCodeKeyLost);
}

int exit_status(int result, const STR8583& rec) {
    if (result < 0) return kExitFailedBase - result;
    return answered_ok(rec) ? 0 : kExitRefused;
}

enum class Action { journal, workdate, encrypt };

// What a ReqTran result tells the person at the counter, in one line.
const char* meaning(int result, const STR8583& rec) {
    switch (result) {
    case QUENDA_TRAN_OK:
        // The last attempt of the call: a process's first transaction has only one, a later
        // one a second after a new sign-on; the reason says which.
        if (wire::IsCode(rec.TrCd, wire::kCodeKeyLost))
            return "keys out of step at the last attempt (the data service answered 4400, or its answer came under "
                   "a key this process never held), so it did not run it: send it again (see the reason)";
        return wire::IsCode(rec.Return, wire::kReturnOk) ? "answered, Return 0000: success"
                                                         : "answered, but the data service refused it (see Return)";
    case QUENDA_TRAN_NOT_SENT:
        return "not sent: no connection to the data service, the request could not be packed or sent whole, or the "
               "first sign-on was refused (see the reason)";
    case QUENDA_TRAN_UPLOAD_FAILED:
        return "the photo upload failed (see the reason: when the photo could not be opened, nothing was sent)";
    case QUENDA_TRAN_ANSWER_FAILED:
        if (!wire::IsCode(rec.TrCd, wire::kCodeKeyLost))
            return "not sent: the first sign-on's answer could not be taken (see the reason); send it again when the "
                   "data service answers";
        return "outcome unknown: the request went out, but no answer could be taken (not sent again: ask the data "
               "service before sending it again)";
    case QUENDA_TRAN_DOWNLOAD_FAILED:
        return "answered, so run, but the photo download failed (no partial file is kept; an earlier file of that name "
               "stays)";
    default: return "not a documented result";
    }
}

int usage_error(const std::string& why) {
    std::fprintf(stderr, "reqtran: %s\n(reqtran --help shows the usage)\n", why.c_str());
    return kExitUsage;
}

const char* type_name(FieldKind t) {
    switch (t) {
    case FieldKind::u32: return "number, 32-bit";
    case FieldKind::u16: return "number, 16-bit";
    case FieldKind::character: return "character";
    case FieldKind::text: return "text";
    }
    return "?";
}

void list_members() {
    for (const ozmic::MemberInfo& m : ozmic::str8583_members()) {
        if (m.type == FieldKind::text)
            std::printf("%-16s offset %4u  text, at most %u characters\n", m.name, m.offset, m.width - 1u);
        else std::printf("%-16s offset %4u  %s\n", m.name, m.offset, type_name(m.type));
    }
}

constexpr const char* kMasked = "******** (masked; --show-secrets shows it)";

// A secret given as a value on the command line is in the process list for every local user
// to read as long as the exchange runs: refused, before anything is loaded.
int secret_on_command_line(const std::string& why) {
    return usage_error(why + ": a value on the command line shows in the process list while the exchange runs");
}

// For "Member=value" with '=' at eq: what to say when Member is a secret given as a value
// (anything but "-"); empty otherwise.
std::string secret_value_given(const std::string& arg, std::size_t eq) {
    if (eq == std::string::npos) return "";
    const std::string name = arg.substr(0, eq);
    const ozmic::MemberInfo* m = ozmic::find_member(name);
    if (m == nullptr || !m->secret || arg.compare(eq, std::string::npos, "=-") == 0) return "";
    return name + " takes only '-' (give " + name + "=- and the value on the next line of standard input)";
}

// What Encrypt_Pass takes of a password: it encrypts its first six characters and drops the
// rest without a word.
constexpr std::size_t kEncryptPassChars = 6;

enum class StdinValue { taken, ended, too_long };

// The next line of standard input, without its line end, when it holds at most `most`
// characters. However long the line, no more than most + 1 of its characters are read, and
// what was read of a line too long is wiped.
StdinValue stdin_value(std::string* out, std::size_t most) {
    out->clear();
    out->reserve(most + 1);
    bool any = false;
    for (int c; (c = std::cin.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') break;
        if (out->size() > most) break;  // most + 1 kept for a CR before the line end
        out->push_back(static_cast<char>(c));
    }
    if (!any) return StdinValue::ended;
    if (!out->empty() && out->back() == '\r') out->pop_back();
    if (out->size() <= most) return StdinValue::taken;
    out->assign(out->size(), '\0');
    out->clear();
    return StdinValue::too_long;
}

// The most characters a member's value can have: a text its width less one, a number its
// largest value's digits.
std::size_t value_characters(const ozmic::MemberInfo& m) {
    switch (m.type) {
    case FieldKind::u32: return 10;  // 4294967295
    case FieldKind::u16: return 5;   // 65535
    case FieldKind::character: return 1;
    case FieldKind::text: return static_cast<std::size_t>(m.width - 1);
    }
    return 0;
}

// A line of GB2312 text (the library's reason, a member the service filled) in the
// terminal's character set.
void print_text_line(const std::string& text) {
    std::string converted(text.size() * 4 + 1, '\0');
    const int n = plat::terminal_text(text.c_str(), converted.data(), converted.size());
    if (n >= 0) converted.resize(static_cast<std::size_t>(n));
    std::printf("%s\n", n >= 0 ? converted.c_str() : text.c_str());
}

// ---- The command line ----------------------------------------------------------------

// What the command line asks for.
struct Request {
    std::vector<STR8583> records = std::vector<STR8583>(1, STR8583{});
    bool have_members = false;
    int timeout = 0;
    std::string library = "Quenda.dll";
    std::vector<std::pair<Action, std::string>> actions;
    bool show_secrets = false;
    bool check = false, reader = false;  // --check (reqtran_check.cpp) and its --reader
};

// What the reading of an argument returns when the program goes on; anything else is the
// exit status it ends with at once.
constexpr int kGoOn = -1;

// --members [CODE]: the member table, or the members of one code; the exit status.
int show_members(int argc, char** argv, int i) {
    if (i + 1 < argc && argv[i + 1][0] != '-') {
        const std::string code = argv[i + 1];
        const MENUCON* entry = code.size() == 4 ? FindMenuCon(code.c_str()) : nullptr;
        if (entry == nullptr) return usage_error("no transaction code '" + code + "' in the catalogue");
        std::fputs((ozmic::code_table_head() + ozmic::code_table_row(*entry)).c_str(), stdout);
        return 0;
    }
    list_members();
    return 0;
}

// --encrypt-pass, --timeout or --library with its value.
int take_valued_option(const std::string& option, const std::string& value, Request* r) {
    if (option == "--library") {
        r->library = value;
    } else if (option == "--timeout") {
        char* end = nullptr;
        const long t = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || t < 0 || t > 86400)
            return usage_error("--timeout takes seconds from 0 to 86400, got '" + value + "'");
        r->timeout = static_cast<int>(t);
    } else {
        if (value != "-") return secret_on_command_line("--encrypt-pass takes '-' only");
        std::string text;
        // Cut silently, a longer password would be encrypted as another one.
        if (stdin_value(&text, kEncryptPassChars) == StdinValue::too_long)
            return usage_error("--encrypt-pass: the password on standard input is longer than the " +
                               std::to_string(kEncryptPassChars) +
                               " characters Encrypt_Pass takes: refused, nothing encrypted");
        r->actions.emplace_back(Action::encrypt, text);
    }
    return kGoOn;
}

// Member=value into the current transaction's record; Member=- takes the value from the
// next line of standard input. Values are wiped once they are in the record.
int take_assignment(const std::string& arg, Request* r) {
    std::string why, assignment = arg;
    const std::size_t eq = arg.find('=');
    if (const std::string bad = secret_value_given(arg, eq); !bad.empty()) return secret_on_command_line(bad);
    if (eq != std::string::npos && arg.compare(eq, std::string::npos, "=-") == 0) {
        const std::string name = arg.substr(0, eq);
        const ozmic::MemberInfo* m = ozmic::find_member(name);
        if (m == nullptr) return usage_error("unknown member '" + name + "'");
        std::string value;
        const std::size_t most = value_characters(*m);
        switch (stdin_value(&value, most)) {
        case StdinValue::taken: break;
        case StdinValue::ended: return usage_error("standard input ended before the value of " + name);
        case StdinValue::too_long:
            return usage_error(arg + ": the value on standard input is longer than the " + std::to_string(most) +
                               " characters " + name + " holds: refused, nothing sent");
        }
        assignment = arg.substr(0, eq + 1) + value;
        value.assign(value.size(), '\0');
    }
    const bool ok = ozmic::set_member_assignment(r->records.back(), assignment, &why);
    assignment.assign(assignment.size(), '\0');
    if (!ok) return usage_error(why);
    r->have_members = true;
    return kGoOn;
}

// The argument at *i (and the value after it, which moves *i on).
int take_argument(int argc, char** argv, int* i, Request* r) {
    const std::string a = argv[*i];
    if (a == "--help" || a == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(reqtran::kCheckUsage, stdout);
        return 0;
    }
    if (a == "--members") return show_members(argc, argv, *i);
    if (a == "--then") {
        if (!r->have_members) return usage_error("--then follows a transaction's members");
        r->records.push_back(STR8583{});
    } else if (a == "--journal") {
        r->actions.emplace_back(Action::journal, "");
    } else if (a == "--workdate") {
        r->actions.emplace_back(Action::workdate, "");
    } else if (a == "--show-secrets") {
        r->show_secrets = true;
    } else if (a == "--check" || a == "--reader") {
        (a == "--check" ? r->check : r->reader) = true;
    } else if (a == "--encrypt-pass" || a == "--timeout" || a == "--library") {
        if (*i + 1 >= argc) return usage_error(a + " needs a value");
        return take_valued_option(a, argv[++*i], r);
    } else if (a.rfind("--", 0) == 0) {
        return usage_error("unknown option " + a);
    } else {
        return take_assignment(a, r);
    }
    return kGoOn;
}

// The whole command line, in order (the values from standard input are read in the order
// of their arguments).
int parse_arguments(int argc, char** argv, Request* r) {
    for (int i = 1; i < argc; ++i)
        if (const int status = take_argument(argc, argv, &i, r); status != kGoOn) return status;
    if (r->check && (r->have_members || !r->actions.empty() || r->show_secrets))
        return usage_error("--check runs alone (with --reader, --library or --timeout)");
    if (r->reader && !r->check) return usage_error("--reader goes with --check");
    if (r->check) return kGoOn;
    if (!r->have_members && r->actions.empty()) return usage_error("nothing to do");
    for (const STR8583& rec : r->records)
        if (r->have_members && rec.TrCd[0] == '\0') return usage_error("every transaction needs TrCd");
    return kGoOn;
}

// ---- The library -----------------------------------------------------------------------

// Quenda's calls, bound by name.
struct QuendaCalls {
    decltype(&Quenda_Init) init = nullptr;
    decltype(&ReqTran) req_tran = nullptr;
    decltype(&GetCurJournal) get_journal = nullptr;
    decltype(&GetWorkDate) get_workdate = nullptr;
    decltype(&Encrypt_Pass) encrypt_pass = nullptr;
    decltype(&Quenda_LastError) last_error = nullptr;

    // The library's reason for this thread's last call, on a line of its own: "reason: "
    // after a failure, "note: " after a success that has one (a log that cannot be written).
    void print_reason(bool failed) const {
        char reason[1024];
        last_error(reason, sizeof reason);
        if (failed || reason[0] != '\0') print_text_line(std::string(failed ? "reason: " : "note: ") + reason);
    }
};

template <class F>
F bind(const plat::Library& lib, const char* name) {
    F f = lib.function<F>(name);
    if (f == nullptr) std::fprintf(stderr, "reqtran: the library lacks %s\n", name);
    return f;
}

// Says on standard error why the library did not load.
void say_not_loaded(const std::string& library, int loaded) {
    char said[256];
    const long code = plat::last_os_error(said, sizeof said);
    std::string system = said[0] != '\0' ? said : plat::error_name(loaded);
    if (code != 0) system = "system error " + std::to_string(code) + ": " + system;
    std::fprintf(stderr, "reqtran: cannot load %s: %s (Quenda loads only where Ozmic and 3DES load too)\n",
                 library.c_str(), system.c_str());
#if defined(_WIN32)
    // A Quenda whose start-up fails refuses to load, and then says why only in its log.
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    std::fprintf(stderr,
                 "reqtran: when Quenda itself refused to load, its reason is the last line of ReqErr.log in the "
                 "current folder (%s)\n",
                 here.c_str());
#endif
}

// Loads the library, binds its calls and sees that it started.
int start_quenda(const std::string& library, plat::Library* lib, QuendaCalls* q) {
    plat::clear_os_error();
    const int loaded = lib->open(library.c_str());
    if (loaded != plat::kOk) {
        say_not_loaded(library, loaded);
        return kExitNoLibrary;
    }
    q->init = bind<decltype(&Quenda_Init)>(*lib, "Quenda_Init");
    q->req_tran = bind<decltype(&ReqTran)>(*lib, "ReqTran");
    q->get_journal = bind<decltype(&GetCurJournal)>(*lib, "GetCurJournal");
    q->get_workdate = bind<decltype(&GetWorkDate)>(*lib, "GetWorkDate");
    q->encrypt_pass = bind<decltype(&Encrypt_Pass)>(*lib, "Encrypt_Pass");
    q->last_error = bind<decltype(&Quenda_LastError)>(*lib, "Quenda_LastError");
    if (!q->init || !q->req_tran || !q->get_journal || !q->get_workdate || !q->encrypt_pass || !q->last_error)
        return kExitNoLibrary;
    if (q->init() != 0) {
        std::fprintf(stderr, "reqtran: %s did not start\n", library.c_str());
        std::fflush(stderr);
        q->print_reason(true);
        return kExitNoLibrary;
    }
    return kGoOn;
}

// ---- The calls and their output ----------------------------------------------------------

// The exit status: that of the first call that did not succeed.
class FirstFailure {
public:
    void note(int call_status) {
        if (status_ == 0) status_ = call_status;
    }
    int status() const { return status_; }

private:
    int status_ = 0;
};

// Every non-empty member of the answer, secrets masked unless asked for.
void print_answer(const STR8583& rec, bool show_secrets) {
    for (const ozmic::MemberInfo& m : ozmic::str8583_members()) {
        if (ozmic::member_is_empty(rec, m)) continue;
        if (!show_secrets && m.secret) std::printf("%s=%s\n", m.name, kMasked);
        else print_text_line(std::string(m.name) + "=" + ozmic::format_member(rec, m));
    }
}

void run_transactions(const QuendaCalls& q, Request& r, FirstFailure* result) {
    for (std::size_t t = 0; r.have_members && t < r.records.size(); ++t) {
        STR8583& rec = r.records[t];
        if (r.records.size() > 1) std::printf("%stransaction %zu of %zu\n", t > 0 ? "\n" : "", t + 1, r.records.size());
        const int rc = q.req_tran(&rec, r.timeout);
        std::printf("ReqTran result %d: %s\n", rc, meaning(rc, rec));
        q.print_reason(rc != 0 || wire::IsCode(rec.TrCd, wire::kCodeKeyLost));
        print_answer(rec, r.show_secrets);
        result->note(exit_status(rc, rec));
    }
}

void run_journal(const QuendaCalls& q, FirstFailure* result) {
    int number = 0;
    const int rc = q.get_journal(&number);
    if (rc == 0) {
        std::printf("journal %d\n", number);
        q.print_reason(false);
        return;
    }
    std::printf("GetCurJournal result %d\n", rc);
    q.print_reason(true);
    result->note(kExitFailedBase - rc);
}

void run_workdate(const QuendaCalls& q, FirstFailure* result) {
    char date[9] = {};  // exactly 8 bytes come back, no terminator
    const int rc = q.get_workdate(date);
    if (rc == 0) {
        std::printf("workdate %s\n", date);
        q.print_reason(false);
        return;
    }
    std::printf("GetWorkDate result %d\n", rc);
    q.print_reason(true);
    result->note(kExitFailedBase - rc);
}

void run_encrypt(const QuendaCalls& q, const std::string& password) {
    char out[17] = {};
    q.encrypt_pass(password.c_str(), out);
    std::printf("encrypted %.16s\n", out);
}

// The other calls, in the order given.
void run_actions(const QuendaCalls& q, const Request& r, FirstFailure* result) {
    for (const auto& [action, value] : r.actions) {
        switch (action) {
        case Action::journal: run_journal(q, result); break;
        case Action::workdate: run_workdate(q, result); break;
        case Action::encrypt: run_encrypt(q, value); break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (cc_version_requested(argc, argv, "reqtran")) return 0;
    Request request;
    if (const int status = parse_arguments(argc, argv, &request); status != kGoOn) return status;
    if (request.check) return reqtran::run_check({request.library, request.reader, request.timeout});
    plat::Library lib;
    QuendaCalls quenda;
    if (const int status = start_quenda(request.library, &lib, &quenda); status != kGoOn) return status;
    FirstFailure result;
    run_transactions(quenda, request, &result);
    run_actions(quenda, request, &result);
    std::fflush(stdout);
    lib.release();  // Quenda releases nothing until the process ends; do not unload it under it
    return result.status();
}
