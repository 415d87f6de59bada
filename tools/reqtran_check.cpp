/*
 * Checks a terminal without running a transaction and prints one verdict line per finding, ending
 * with a result line and an exit status. run_check loads the library at run time, asks
 * Quenda_Diagnose for name=value text and parses it into Facts, which most of the checks then read
 * instead of working things out again. The checks share one Report, which prints at once and
 * counts warnings and failures. Order matters: the library must be loaded before the modules it
 * brings in can be looked at, and the sign-on comes only after a start that succeeded and a trial
 * connection. Nearly every finding lets the run go on; only a library that cannot be loaded or
 * lacks the needed functions ends it early.
 */
#include "reqtran_check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "cc_version.h"
#include "platform/platform.h"
#include "quenda.h"
#include "standins/standin.h"

namespace reqtran {

// Keep this text in step with the code: the 20 s default is the one in BoundMs, and statuses 0, 1
// and 3 come from Report::finish. run_check itself returns no 2.
const char kCheckUsage[] =
    "\n"
    "Checking a terminal:\n"
    "  reqtran --check [--reader] [--library NAME] [--timeout S]\n"
    "checks this terminal instead of running a transaction, one line each (ok, warning or\n"
    "fails, and after \"Do:\" what to do): which Quenda, Ozmic and 3DES load and from where,\n"
    "and whether one is a stand-in; the key material's fingerprints (to compare with the\n"
    "data service's) and whether it is the public demonstration keys; which Zennor.ini is\n"
    "in force and why, and each key's value or default; the photo folders; ReqErr.log; a\n"
    "connection to the data service (within --timeout, default 20 s) and a sign-on; the\n"
    "clock. --reader also loads the reader library rf_carddll from reqtran's folder, as\n"
    "Tolvix loads it from its own. The sign-on sets the clock as every sign-on does (not in\n"
    "recording mode, CC_CLOCK_MODE=record). Exit status: 0 the terminal can work (warnings\n"
    "aside), 1 a check fails, 2 usage error, 3 the library cannot be loaded.\n";

namespace {

// The enumerators' order is the index into kWords in Report::line, so a new verdict needs its word
// at the same position there, and a decision whether it is counted.
enum class Verdict { ok, warning, fails };

// The lines printed and what they add up to.
class Report {
public:
    // One verdict: what it is about, what was found and, unless ok, what to do.
    void line(Verdict v, const char* subject, const std::string& found, const std::string& todo = "") {
        static const char* const kWords[] = {"ok", "warning", "fails"};
        std::string text = found;
        if (!todo.empty()) text += ". Do: " + todo;
        // Fixed column widths keep the findings aligned; finish pads "result" by hand to the same
        // first column. A subject longer than nine characters would push its text to the right.
        std::printf("%-8s %-9s %s\n", kWords[static_cast<int>(v)], subject, text.c_str());
        if (v == Verdict::warning) ++warnings_;
        if (v == Verdict::fails) ++failures_;
    }
    // Call this last, as it sums up the lines printed so far. Warnings alone still give 0; any
    // failure gives the status passed in, which is 3 when the library is unusable and 1 for a
    // finished check.
    int finish(int status_when_failed) const {
        if (failures_ == 0) {
            // The temporary string behind c_str() lives until the end of the whole printf
            // statement, so the pointer is still valid when it is printed. Two warnings and no
            // failure give "the terminal can work, with 2 warnings (above)".
            std::printf("result   the terminal can work%s\n",
                        warnings_ == 0 ? "" : (", with " + Count(warnings_, "warning") + " (above)").c_str());
            std::fflush(stdout);
            return 0;
        }
        // Noun and verb change number in opposite ways: 1 gives "1 check fails", 2 gives "2 checks
        // fail".
        std::printf("result   the terminal cannot work as it stands: %s (above)\n",
                    (Count(failures_, "check") + " fail" + (failures_ == 1 ? "s" : "")).c_str());
        std::fflush(stdout);
        return status_when_failed;
    }

private:
    static std::string Count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }
    int warnings_ = 0;
    int failures_ = 0;
};

// Quenda_Diagnose's lines by name.
using Facts = std::map<std::string, std::string>;

// Each line is split at its first '=', so a value may hold more of them: "a=b=c" stores "b=c"
// under "a". Lines without '=' are dropped, and a name that comes twice keeps its last value.
Facts ParseFacts(const std::string& text) {
    Facts facts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

// A missing name and an empty value both come back as "", so callers cannot tell them apart. Using
// find leaves the const map untouched, where operator[] would have to insert.
std::string Fact(const Facts& facts, const std::string& name) {
    const auto it = facts.find(name);
    return it == facts.end() ? std::string() : it->second;
}

// Compares whole blank-separated words, so looking for "port" does not match "bad-port". An empty
// list holds no word.
bool HasWord(const std::string& words, const char* word) {
    std::istringstream in(words);
    std::string w;
    while (in >> w)
        if (w == word) return true;
    return false;
}

// What the system said of the last failed platform call, or the layer's name of err.
std::string SystemSaid(int err) {
    char said[256];
    // This reads the system's latest error, so it has to run before any other call that could
    // replace it. For the same reason callers clear the error before the call they test: a code
    // left by something earlier would otherwise be shown as the cause.
    const long code = plat::last_os_error(said, sizeof said);
    std::string text = said[0] != '\0' ? said : plat::error_name(err);
    // The number goes in front only when there is one: code 5 with the text "denied" gives "system
    // error 5: denied", while code 0 leaves the text alone.
    if (code != 0) text = "system error " + std::to_string(code) + ": " + text;
    return text;
}

std::string CurrentFolder() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; the folder is then
    // shown as ".".
    const std::string here = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : here;
}

#if defined(_WIN32)
// The last line of the log in the current folder (GB2312, as written), or "".
std::string LastLogLine() {
    // Opened by relative name, hence from the current folder, and in binary mode so that the bytes
    // arrive unchanged. A log that cannot be opened gives "", which NotLoaded takes as nothing to
    // add.
    std::FILE* f = std::fopen("ReqErr.log", "rb");
    if (f == nullptr) return "";
    std::string text, last;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    std::istringstream in(text);
    std::string line;
    // Carriage returns are cut off before the test for emptiness, so blank lines at the end of the
    // log do not replace the last line that says something. A final line without a newline counts
    // too.
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}
#endif

// ---- The libraries ----------------------------------------------------------------------

std::string PathOf(const plat::Library& lib) {
    char path[4096];
    return lib.file_path(path, sizeof path) > 0 ? std::string(path) : std::string("(path unknown)");
}

// A stand-in's own words for itself, or "" for a library of the site's.
std::string StandInWords(const plat::Library& lib) {
    const auto says = lib.function<cc_standin_fn>(CC_STANDIN_EXPORT);
    return says != nullptr ? std::string(says()) : std::string();
}

// Looks for the modules by open_loaded, not open, so the report is about the copies Quenda brought
// into this process. It therefore has to run while Quenda is loaded.
void CheckOzmicAndCipher(Report& report) {
    plat::Library ozmic;
    if (ozmic.open_loaded("Ozmic.dll") != plat::kOk) {
        report.line(Verdict::fails, "library", "Ozmic is not loaded (see why Quenda did not start)",
                    "put Ozmic beside Quenda, both from one package");
        return;
    }
    // Only the current build has en_pwd, and only it loads 3DES.
    const bool current = ozmic.symbol("en_pwd") != nullptr;
    report.line(Verdict::ok, "library",
                "Ozmic: " + PathOf(ozmic) + (current ? " (the current build)" : " (the older build)"));
    plat::Library cipher;
    // A missing 3DES is a failure only with the current Ozmic, which needs it; with the older one
    // it is the normal state and is reported as ok.
    if (cipher.open_loaded("3DES.dll") != plat::kOk) {
        if (current)
            report.line(Verdict::fails, "library", "the current Ozmic is loaded without 3DES",
                        "put the site's cipher library 3DES beside Ozmic");
        else report.line(Verdict::ok, "library", "3DES: not needed (the older Ozmic loads none)");
        return;
    }
    const std::string standin = StandInWords(cipher);
    if (standin.empty()) {
        report.line(Verdict::ok, "library", "3DES: " + PathOf(cipher));
    } else {
        report.line(Verdict::warning, "library", "3DES: " + PathOf(cipher) + " is a stand-in (" + standin + ")",
                    "put the site's own cipher library beside Ozmic in its place");
    }
}

// Unlike Ozmic and 3DES, this library is really loaded here, by its bare name, so the system's
// search order decides which copy is found. That is why the advice names the folder to run from.
void CheckReader(Report& report) {
    plat::Library reader;
    plat::clear_os_error();
    const int err = reader.open("rf_carddll.dll");
    if (err != plat::kOk) {
        report.line(Verdict::fails, "reader", "the reader library rf_carddll cannot be loaded: " + SystemSaid(err),
                    "put the reader vendor's rf_carddll beside Tolvix, and run this check from that folder");
        return;
    }
    // The two functions are only looked up, not called: the check shows that the library offers
    // them and says nothing about a connected reader.
    if (reader.symbol("ReadCardMsg") == nullptr || reader.symbol("Reader_beep") == nullptr) {
        report.line(Verdict::fails, "reader", PathOf(reader) + " lacks ReadCardMsg or Reader_beep",
                    "put the reader vendor's own rf_carddll in its place");
        return;
    }
    const std::string standin = StandInWords(reader);
    if (standin.empty()) report.line(Verdict::ok, "reader", "rf_carddll: " + PathOf(reader));
    else
        report.line(Verdict::warning, "reader", "rf_carddll: " + PathOf(reader) + " is a stand-in (" + standin + ")",
                    "put the reader vendor's rf_carddll beside Tolvix in its place");
}

// ---- The key material ---------------------------------------------------------------------

void CheckKeys(Report& report, const Facts& facts) {
    const std::string prints = Fact(facts, "fingerprints");
    report.line(Verdict::ok, "keys",
                "fingerprints (compare them with the data service's; they show no key): " + prints);
    // The macro was fixed when reqtran was built, while prints comes from the loaded library, so a
    // difference means two builds with different keys. The whole strings are compared, order of
    // the words included.
    if (prints != CC_KEY_FINGERPRINTS)
        report.line(Verdict::warning, "keys",
                    "this reqtran was built with other key material than the library (reqtran: " +
                        std::string(CC_KEY_FINGERPRINTS) + ")",
                    "take reqtran from the terminal's package");
    if (Fact(facts, "keys") != "demo") return;
    // Every setting has a fingerprint (and "all" one more): all of them at their default is
    // said in a word.
    std::istringstream names(Fact(facts, "keys.defaults")), printed(prints);
    std::string word;
    // Starting at -1 discounts the extra "all" word. Four fingerprint words give settings 3: three
    // default names are then reported as "every key setting", two are listed by name. With no
    // fingerprints settings stays -1, which defaults never equals, so the list is shown. The count
    // relies on each fingerprint being a single word without blanks.
    int defaults = 0, settings = -1;
    while (names >> word) ++defaults;
    while (printed >> word) ++settings;
    const std::string which = defaults == settings ? "every key setting" : Fact(facts, "keys.defaults");
    report.line(Verdict::warning, "keys",
                "demo keys: built with the publicly known default of " + which +
                    ": anyone can read and forge this terminal's traffic",
                "install a package built with the site's own key material");
}

// ---- Zennor.ini -------------------------------------------------------------------------

std::string WhyThere(const Facts& facts) {
    // Any origin other than "windir" and "etc", a missing one included, is explained as the
    // Windows folder.
    const std::string origin = Fact(facts, "ini.origin");
    if (origin == "windir") return "the folder $WINDIR names; /etc/Zennor.ini is not read while $WINDIR is set";
    if (origin == "etc") return "/etc, as $WINDIR is not set";
    return "the Windows folder";
}

// A file that exists but cannot be read is a failure, since the site's settings are there and not
// in force; an absent file is only a warning, because the defaults apply. Both return early, yet
// run_check still calls CheckIniKeys, which then shows the values in use.
void CheckIniFile(Report& report, const Facts& facts) {
    const std::string path = Fact(facts, "ini.path");
    const std::string problems = Fact(facts, "ini.problems");
    if (Fact(facts, "ini.found") != "1") {
        if (HasWord(problems, "unreadable"))
            report.line(Verdict::fails, "settings", path + " cannot be read: " + Fact(facts, "ini.error"),
                        "let the account that runs the application read it");
        else
            report.line(Verdict::warning, "settings",
                        "no Zennor.ini: looked for " + path + " (" + WhyThere(facts) + "); every key takes its default",
                        "put the terminal's Zennor.ini there");
        return;
    }
    // The last branch takes every value but "ansi" and "utf8-bom" and calls it UTF-16, so a
    // further encoding reported by the library needs a branch of its own.
    const std::string encoding = Fact(facts, "ini.encoding");
    if (encoding == "ansi") {
        report.line(Verdict::ok, "settings", path + " (" + WhyThere(facts) + ")");
    } else if (encoding == "utf8-bom") {
        report.line(Verdict::warning, "settings",
                    path + " begins with a UTF-8 byte order mark: Windows does not read the section on its first line",
                    "save it as ANSI text, without the mark");
    } else {
        report.line(Verdict::warning, "settings", path + " is UTF-16 text (" + encoding + ")", "save it as ANSI text");
    }
    // Tested apart from the encoding, so both lines can appear for one file. The address and port
    // shown are the ones in force.
    if (HasWord(problems, "no-send"))
        report.line(Verdict::warning, "settings",
                    "[SEND] gives neither IP nor PORT (no such section, or one without them): the data service is "
                    "looked for at " +
                        Fact(facts, "ini.SEND.IP") + ":" + Fact(facts, "ini.SEND.PORT"),
                    "write the data service's address and port under [SEND]");
}

void CheckIniKeys(Report& report, const Facts& facts) {
    const std::string problems = Fact(facts, "ini.problems");
    // Each pair makes both the fact's name and the text shown: {"SEND", "PORT"} gives
    // "ini.SEND.PORT" and "[SEND] PORT". A key added here needs the matching fact and its ".given"
    // companion from the library; without them it would be reported as not given, with an empty
    // default.
    static const char* const kKeys[][2] = {
        {"SEND", "IP"}, {"SEND", "PORT"}, {"COMPINFO", "IP"}, {"COMPINFO", "COMPID"}, {"DIR", "SERVICEPATH"}};
    for (const auto& key : kKeys) {
        const std::string name = std::string("ini.") + key[0] + "." + key[1];
        const std::string shown = std::string("[") + key[0] + "] " + key[1];
        const std::string value = Fact(facts, name);
        const bool given = Fact(facts, name + ".given") == "1";
        // Only the port has a separate ".text" fact, because what the file says and the number
        // read from it can differ; messages quote the first and name the second as the value used.
        const bool port = std::strcmp(key[1], "PORT") == 0 && std::strcmp(key[0], "SEND") == 0;
        const std::string written = port ? Fact(facts, "ini.SEND.PORT.text") : value;
        // The order of the branches decides the verdict. A key that is not given is settled first,
        // so the problem words count only for keys that are written, and "bad-port" is tested
        // before "port-not-plain" so that the failure wins if both are present.
        if (!given) {
            report.line(Verdict::ok, "settings", shown + " not given: its default " + value + " holds");
        } else if (port && HasWord(problems, "bad-port")) {
            report.line(Verdict::fails, "settings",
                        shown + " = \"" + written + "\" is not a port number from 1 to 65535 (read as " + value + ")",
                        "write the data service's port");
        } else if (port && HasWord(problems, "port-not-plain")) {
            report.line(Verdict::warning, "settings", shown + " = \"" + written + "\" is read as " + value,
                        "write the port as a plain decimal number");
        } else if (name == "ini.SEND.IP" && HasWord(problems, "empty-ip")) {
            report.line(Verdict::fails, "settings", shown + " is empty: no data service to connect to",
                        "write the data service's dotted IPv4 address");
        } else {
            report.line(Verdict::ok, "settings", shown + " = " + value);
        }
    }
}

// ---- Folders and the log ----------------------------------------------------------------

// Whether a file can be made in the folder, by making one and deleting it.
int TryWrite(const std::string& folder) {
    // The process id in the name keeps two checks running at the same time from using the same
    // file.
    const std::string probe = folder + "\\.reqtran-check-" + std::to_string(plat::current_process_id());
    plat::File f;
    plat::clear_os_error();
    const int err = f.create_new(probe.c_str());
    if (err != plat::kOk) return err;
    // Closed before it is deleted, as Windows normally refuses to delete a file that is still
    // open. The result of the delete is not looked at; the answer is only whether a file could be
    // made.
    f.close();
    plat::delete_file(probe.c_str());
    return plat::kOk;
}

// Finds out what the path is before trying to write, so the probe file is made only in something
// reported as a real folder.
void CheckFolder(Report& report, const char* what, const std::string& folder) {
    plat::PathKind kind = plat::PathKind::missing;
    const int err = plat::path_kind(folder.c_str(), &kind);
    const std::string named = std::string(what) + " " + folder;
    if (err != plat::kOk) {
        report.line(Verdict::fails, "photos", named + " cannot be looked at: " + plat::error_name(err),
                    "let the account that runs the application reach it");
        return;
    }
    switch (kind) {
    case plat::PathKind::missing:
        report.line(Verdict::fails, "photos", named + " is missing: photo transfers fail",
                    "make it under [DIR] SERVICEPATH, writable by the account that runs the application");
        return;
    // A link is a warning and ends the check here, so nothing is written to the place it leads to
    // and the line makes no statement about whether that place is writable.
    case plat::PathKind::link:
        report.line(Verdict::warning, "photos", named + " is a link: photos go where it leads",
                    "make it a folder of its own");
        return;
    case plat::PathKind::file:
    case plat::PathKind::other:
        report.line(Verdict::fails, "photos", named + " is not a folder", "make it a folder");
        return;
    case plat::PathKind::folder: break;
    }
    // On failure TryWrite returns straight after the create call, so the system error SystemSaid
    // reads is still the one from that call.
    if (const int written = TryWrite(folder); written != plat::kOk) {
        report.line(Verdict::fails, "photos", named + " cannot be written: " + SystemSaid(written),
                    "let the account that runs the application write it");
        return;
    }
    report.line(Verdict::ok, "photos", named + ": there, writable");
}

void CheckLog(Report& report, const Facts& facts) {
    const std::string log = Fact(facts, "log");
    const std::string where = "ReqErr.log in the current folder " + CurrentFolder();
    plat::PathKind kind = plat::PathKind::missing;
    // A missing log is no fault, and a failing path_kind is not reported here either: both go on
    // to the append below, which gives the verdict. Only something known to be neither a file nor
    // missing stops the check.
    if (plat::path_kind(log.c_str(), &kind) == plat::kOk && kind != plat::PathKind::file &&
        kind != plat::PathKind::missing) {
        report.line(Verdict::fails, "log", where + " is not a plain file (a link, folder or device): it is not written",
                    "remove what stands there");
        return;
    }
    // Nothing is added: an append of no bytes opens it as the library does.
    plat::clear_os_error();
    const int err = plat::append_file(log.c_str(), "", 0);
    if (err != plat::kOk) {
        report.line(Verdict::fails, "log", where + " cannot be written: " + SystemSaid(err),
                    "run the application from a folder its account can write");
        return;
    }
    report.line(Verdict::ok, "log", where + ": can be written");
}

// ---- The data service and the clock -------------------------------------------------------

unsigned BoundMs(const CheckOptions& o) {
    // Zero or a negative number of seconds means the default: 0 gives 20000 ms, 5 gives 5000 ms.
    // The sign is tested before the cast, since a negative value would turn into a huge unsigned
    // one.
    return o.timeout_s > 0 ? static_cast<unsigned>(o.timeout_s) * 1000u : 20000u;
}

// Returns true only after a connection was made, which run_check requires before it signs on. The
// socket belongs to this function alone; CheckSignOn is not given it.
bool CheckConnect(Report& report, const Facts& facts, const CheckOptions& options) {
    const std::string address = Fact(facts, "ini.SEND.IP");
    // strtol gives 0 for empty or non-numeric text, so a missing port fact falls under the range
    // test below. That test also makes the later cast to 16 bits lossless.
    const long port = std::strtol(Fact(facts, "ini.SEND.PORT").c_str(), nullptr, 10);
    const std::string at = address + ":" + std::to_string(port);
    if (port < 1 || port > 65535) {
        report.line(Verdict::fails, "service", "no connection tried: " + at + " has no valid port",
                    "mend [SEND] PORT in Zennor.ini");
        return false;
    }
    // Comes before the first socket, as Windows sockets need their library started first.
    plat::net_start();
    plat::SocketGuard socket;
    if (plat::tcp_socket(socket.ptr()) != plat::kOk) {
        report.line(Verdict::fails, "service", "no socket: " + SystemSaid(plat::kIo), "see the system's error");
        return false;
    }
    plat::clear_os_error();
    const std::uint32_t start = plat::tick_count();
    const int err =
        plat::tcp_connect(socket.get(), address.c_str(), static_cast<std::uint16_t>(port), BoundMs(options));
    // Unsigned subtraction stays right when the tick counter wraps once between the two readings:
    // from 4294967290 to 10 gives 16 ms.
    const std::uint32_t took = plat::tick_count() - start;
    // The port has already passed its range test, so kInvalid is read as an address that is not in
    // dotted form. It gets its own message because nothing was sent and the network is not to
    // blame.
    if (err == plat::kInvalid) {
        report.line(
            Verdict::fails, "service",
            "no connection tried: [SEND] IP \"" + address + "\" is no dotted IPv4 address (names are not resolved)",
            "write the data service's address as a.b.c.d");
        return false;
    }
    if (err != plat::kOk) {
        report.line(Verdict::fails, "service",
                    "cannot connect to " + at + " (" + std::to_string(took) + " ms): " + SystemSaid(err),
                    "check [SEND] in Zennor.ini, the network, and that the data service runs there");
        return false;
    }
    report.line(Verdict::ok, "service", "connected to " + at + " in " + std::to_string(took) + " ms");
    return true;
}

// Expects fourteen characters in the order YYYYMMDDhhmmss and shows them as YYYY-MM-DD hh:mm:ss.
// Only the length is tested; any other length is shown as it came, in quotes, so an empty time
// appears as "".
std::string ShownClock(const std::string& t) {
    if (t.size() != 14) return "\"" + t + "\"";
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" + t.substr(10, 2) +
           ":" + t.substr(12, 2);
}

// A sign-on, the way every transaction of a new process starts (GetWorkDate signs on when the
// process holds no work date); what it was answered comes from the library's facts.
void CheckSignOn(Report& report, const Facts& before, decltype(&Quenda_Diagnose) diagnose,
                 decltype(&GetWorkDate) work_date, decltype(&Quenda_LastError) last_error) {
    // Eight characters of date and a terminator. Zeroed first, so the eight characters copied into
    // the message below are defined even if fewer are written.
    char date[9] = {};
    const int rc = work_date(date);
    std::vector<char> text(16384);
    // Diagnosed a second time because the signon facts wanted here describe the call just made;
    // before was taken ahead of it and serves only for the clock mode.
    diagnose(text.data(), static_cast<int>(text.size()));
    const Facts facts = ParseFacts(text.data());
    const std::string ret = Fact(facts, "signon.return");
    // The Return code is put in the message only if the facts hold one; without it the line
    // carries just the library's last error.
    if (rc != 0) {
        char reason[1024] = {};
        last_error(reason, sizeof reason);
        report.line(Verdict::fails, "service",
                    "the sign-on failed" + (ret.empty() ? std::string() : " (Return " + ret + ")") + ": " + reason,
                    "with a refusal or a key check that fails, compare the key fingerprints with the data "
                    "service's; otherwise see the reason");
        return;
    }
    std::string clock = "it asked to set the clock to " + ShownClock(Fact(facts, "signon.clock"));
    const std::string result = Fact(facts, "signon.clock.result");
    // There are three outcomes: recording mode says the clock was not set, "ok" says it was, and
    // anything else adds nothing here but brings the separate warning below. The sign-on itself
    // counts as ok in all three.
    if (Fact(before, "clock") == "record") clock += " (recording mode: not set)";
    else if (result == "ok") clock += " (set)";
    report.line(Verdict::ok, "service",
                "sign-on answered Return " + ret + ": work date " + std::string(date, 8) + "; " + clock);
    if (Fact(before, "clock") != "record" && result != "ok")
        report.line(Verdict::warning, "clock", "the sign-on could not set the clock: " + result,
                    "run the application with the right to set the clock, or keep the clock right otherwise");
}

// States the mode only and is always ok. Whether a clock was really set is told by CheckSignOn, so
// this line also appears when no sign-on took place.
void CheckClock(Report& report, const Facts& facts) {
    if (Fact(facts, "clock") == "record")
        report.line(Verdict::ok, "clock",
                    "recording mode (CC_CLOCK_MODE=record): a sign-on only records the time it asks for; this "
                    "machine's clock is not set");
    else report.line(Verdict::ok, "clock", "every sign-on sets this machine's clock to the data service's time");
}

// ---- The whole check ----------------------------------------------------------------------

// The library could not be loaded: what the system said and, where the library refuses to
// load when its start-up fails, its own reason from the log.
int NotLoaded(Report& report, const CheckOptions& options, int err) {
    // SystemSaid comes before the log is read, because the file calls in LastLogLine could replace
    // the system's error.
    report.line(Verdict::fails, "library", "cannot load " + options.library + ": " + SystemSaid(err),
                "put Quenda, Ozmic and 3DES of one package beside the application");
#if defined(_WIN32)
    const std::string last = LastLogLine();
    // Counted as a failure of its own, so the result line then speaks of 2 checks although there
    // is one cause.
    if (!last.empty()) report.line(Verdict::fails, "library", "the last line of ReqErr.log says: " + last);
#endif
    return report.finish(3);
}

}  // namespace

int run_check(const CheckOptions& options) {
    Report report;
    std::printf("reqtran --check: this terminal, line by line (ok, warning or fails; what to do after \"Do:\")\n");
    report.line(Verdict::ok, "reqtran", std::string(CC_VERSION) + " (" + CC_SOURCE_REVISION + "), " + CC_KEY_NOTE);
    plat::Library lib;
    plat::clear_os_error();
    // The error is cleared just before, and NotLoaded asks for it at once, so the reason printed
    // belongs to this load.
    if (const int err = lib.open(options.library.c_str()); err != plat::kOk) return NotLoaded(report, options, err);
    // decltype takes only the types from the declarations in quenda.h and makes no call or link to
    // them. The addresses come from the loaded library, so a library lacking a function shows up
    // as a null pointer that can be reported.
    const auto diagnose = lib.function<decltype(&Quenda_Diagnose)>("Quenda_Diagnose");
    const auto work_date = lib.function<decltype(&GetWorkDate)>("GetWorkDate");
    const auto last_error = lib.function<decltype(&Quenda_LastError)>("Quenda_LastError");
    if (diagnose == nullptr || work_date == nullptr || last_error == nullptr) {
        report.line(Verdict::fails, "library", PathOf(lib) + " lacks Quenda_Diagnose: it is older than this reqtran",
                    "take Quenda and reqtran from one package");
        lib.release();
        return report.finish(3);
    }
    // The buffer starts zeroed, so if nothing were written the text would parse to no facts. These
    // facts are the state before any sign-on.
    std::vector<char> text(16384);
    diagnose(text.data(), static_cast<int>(text.size()));
    const Facts facts = ParseFacts(text.data());
    const std::string version = Fact(facts, "version");
    report.line(Verdict::ok, "library", "Quenda: " + PathOf(lib) + " (" + version + ")");
    // Both sides must have the form "version (revision)"; a difference in either part gives the
    // warning.
    if (version != std::string(CC_VERSION) + " (" + CC_SOURCE_REVISION + ")")
        report.line(Verdict::warning, "library",
                    "reqtran is " + std::string(CC_VERSION) + " (" + CC_SOURCE_REVISION + "), the library " + version,
                    "take every file of the terminal from one package");
    // A failed start does not end the check: files, settings, folders and log are still examined,
    // so one run shows as much as it can. Only the connection and the sign-on are left out.
    const bool started = Fact(facts, "started") == "1";
    if (!started)
        report.line(Verdict::fails, "library", "Quenda did not start: " + Fact(facts, "startup.reason"),
                    "see the reason: a missing Ozmic or 3DES beside it, or its named objects");
    CheckOzmicAndCipher(report);
    if (options.reader) CheckReader(report);
    CheckKeys(report, facts);
    CheckIniFile(report, facts);
    CheckIniKeys(report, facts);
    CheckFolder(report, "upload folder", Fact(facts, "upload"));
    CheckFolder(report, "download folder", Fact(facts, "download"));
    CheckLog(report, facts);
    // The sign-on goes last of the library's calls because, outside recording mode, it can change
    // this machine's clock. The && keeps it from running when the start or the trial connection
    // failed.
    if (started && CheckConnect(report, facts, options)) CheckSignOn(report, facts, diagnose, work_date, last_error);
    CheckClock(report, facts);
    std::fflush(stdout);
    lib.release();  // Quenda releases nothing until the process ends
    return report.finish(1);
}

}  // namespace reqtran
