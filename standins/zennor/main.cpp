// zennor-standin: the data service on loopback, for tests, the demo and benchmarks.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cc_version.h"
#include "platform/platform.h"
#include "standins/zennor/service.h"

namespace {

// Printed whole by --help. The defaults quoted here are set elsewhere (port and connection limit
// in Options, the timeout in parse_options), so a changed default has to be changed in both
// places.
const char kUsage[] =
    "usage: zennor-standin [options]\n"
    "\n"
    "A stand-in for the card system's data service on 127.0.0.1: one exchange per\n"
    "connection, many connections at once. Prints the port it listens on as the first line\n"
    "of standard output, its key material's fingerprints as the second, then one log line\n"
    "per exchange (or into --log).\n"
    "\n"
    "options:\n"
    "  --port N            port to listen on; 0 lets the system pick one (default 33333)\n"
    "  --photos DIR        folder photos for download are read from (default .)\n"
    "  --store DIR         folder uploaded photos are written to (default: --photos)\n"
    "  --control FILE      control file, read and removed at each accepted connection\n"
    "  --log FILE          append the exchange log to FILE instead of standard output\n"
    "  --capture DIR       record every frame received and sent, as on the wire, one file\n"
    "                      each in DIR (made when missing, in a folder that is there):\n"
    "                      exchange N with code CODE gives\n"
    "                      NNNNNN-CODE-request.bin, -upload.bin (photo blocks after it, and\n"
    "                      any other bytes the terminal sent), -answer.bin, -download.bin\n"
    "                      (photo blocks after it); CODE is \"unknown\" when the request did\n"
    "                      not open. frameinspect reads them.\n"
    "  --io-timeout MS     give up on a silent terminal after MS ms (default 10000)\n"
    "  --max-connections N exchanges served at once (default 64)\n"
    "  --journal N  --journal-step N  --settle-date D  --clock T  --session-key K\n"
    "                      what a sign-on hands out, as the set lines below; the journal base\n"
    "                      counts on by journal-step (default 10000) from one sign-on to the next\n"
    "  --key-lost-static   answer \"4400\" under the static key, not under the terminal's\n"
    "                      latest session key\n"
    "  --lenient-keys      every session key it issued opens a request, not only the\n"
    "                      terminal's latest (what a service holding all its keys would do)\n"
    "  --refuse-repeats    refuse a request it already ran for the same terminal and the same\n"
    "                      NewFromJournal (not 0): answered with Return \"1003\", not run again,\n"
    "                      its photo not stored (the defence against a request sent twice)\n"
    "\n"
    "What it does: \"3700\" under the static key signs a terminal on (fresh session key,\n"
    "work date, clock time, journal base). A terminal is known by the address its\n"
    "connections come from, and the service holds the key of its latest sign-on: a request\n"
    "under KeyType '1' is opened with that key. One under any other key (an older one,\n"
    "replaced by a later sign-on from the same address, or one never issued) cannot be\n"
    "opened and is not run: it is answered with TrCd \"4400\" under the terminal's latest\n"
    "session key (KeyType '1'; under the static key with --key-lost-static or when the\n"
    "terminal never signed on). Every other code is answered by echoing the request's\n"
    "members with Return \"0000\". Photo blocks after a request are stored under\n"
    "the request's PhotoFile (else the announced name) below --store; an answer whose\n"
    "PhotoFile names a photo below --photos gets PhotoYesNo '1' and the photo follows (an\n"
    "answer that can carry PhotoFile, to a request that named none, names the card's\n"
    "photo card<SCardNo>.jpg when there is one). Names that would leave their folder are\n"
    "refused (Return \"1002\" for an upload).\n"
    "The folders named (--photos, --store, the folders of --control and --log, the folder\n"
    "--capture is made in) must be there: the stand-in does not start otherwise.\n"
    "A request whose plain body equals an earlier one of the same terminal after that\n"
    "terminal signed on again is logged as a repeat: repeat-of=<the earlier exchange>; one\n"
    "refused by --refuse-repeats as refused-repeat-of=<the exchange that ran it>.\n"
    "\n"
    "Control file: one line each, '#' starts a comment; a new file replaces all faults.\n"
    "  set journal=N | journal-step=N | settle-date=YYYYMMDD|today | clock=YYYYMMDDhhmmss|now\n"
    "      | session-key=fresh|static|<16 characters>      (empty values are allowed)\n"
    "  forget-keys                   forget every issued session key\n"
    "  <fault> [count=N|all] [codes=CODE,...] [options]   one fault per exchange, first match\n"
    "    refuse-signon [return=XXXX]   sign-on answered with that Return (default 1001)\n"
    "    wrong-key                     the request is run, and the answer sealed under KeyType\n"
    "                                  '1' with a key nobody holds (what an attacker on the link\n"
    "                                  can send: a terminal repeats the request)\n"
    "    answer-4400 [return=XXXX]     answer TrCd \"4400\" under the request's key: the request\n"
    "                                  is not run (an upload that came with it is not stored)\n"
    "    stall ms=N [after=B]          send B answer bytes, wait N ms, send the rest\n"
    "    close [after=B]               send B answer bytes (default 0), then close\n"
    "    bad-header-crc | bad-body-crc answer checksum off by one bit\n"
    "    bad-datalen value=N           answer header announces DataLen N\n"
    "    photo-short                   photo: half the first block, then close\n"
    "    photo-corrupt                 photo: first block's data checksum wrong\n"
    "    photo-bad-count value=N       photo: first block head announces N data bytes\n"
    "    photo-drip ms=N               photo: every block one byte every N ms\n"
    "    refuse-upload                 an upload that came whole is not stored; Return \"1002\"\n"
    "    drip ms=N                     the answer frame one byte every N ms\n"
    "    other-code [value=CODE]       the answer carries another code (default 1110; 1010 for 1110)\n"
    "    empty-key                     sign-on answered \"0000\" with an empty Dynamickey\n"
    "  count defaults to all; codes to every code (refuse-signon, empty-key: 3700); chance=P (1-100,\n"
    "  default 100) makes a fault hit only P percent of the exchanges it matches.\n"
    "  Example:  stall ms=30000 after=52 count=1 codes=1010\n"
    "\n"
    "Return codes this stand-in sends. They are its own: a site's data service chooses its\n"
    "codes besides \"0000\" and \"4400\" (what the terminal library relies on), and its\n"
    "operator says what each means.\n"
    "  0000  done\n"
    "  1001  sign-on refused (refuse-signon; return= gives another code)\n"
    "  1002  the photo sent with the request was not stored (a refused, broken or wrongly\n"
    "        named upload)\n"
    "  1003  already run for this terminal and journal number, not run again\n"
    "        (--refuse-repeats)\n"
    "  4400  (with TrCd 4400) keys out of step: the request was not run\n";

// The key material this stand-in was built with, as fingerprints (never a key): a terminal
// that signs on here must show the same ones (reqtran --check). Printed at start, after the
// port, and at the end of --help.
std::string key_material() {
    return std::string("key material: ") + (CC_DEMO_KEYS ? "demo keys (the public defaults)" : "the site's own") +
           "; fingerprints (compare with reqtran --check on a terminal): " + CC_KEY_FINGERPRINTS;
}

// What the command line asks for.
struct Options {
    zennor::ServiceConfig config;
    zennor::SignOnValues values;
    std::string control, log_path;
    // Kept as unsigned long because number_arg writes through that type; the limits it enforces
    // (65535 and 4096) make the later narrowing lossless.
    unsigned long port = 33333, max_conn = 64;
    // Kept in command-line order, so an option given twice is applied twice and the later value is
    // applied last.
    std::vector<std::pair<std::string, std::string>> sets;  // what a sign-on hands out, as set lines
};

// Reads a plain decimal number from 0 to max. On failure *out keeps its old value, which is how
// defaults survive until a good value replaces them.
bool number_arg(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    // strtoul would accept leading blanks and a sign, and would turn "-1" into a huge value.
    // Asking for a digit first rules those out, and the empty string too, since its terminator
    // sorts below '0'.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    const unsigned long v = std::strtoul(text, &end, 10);
    // The whole text must be digits: "80x" stops at the x and is refused. A number too large for
    // unsigned long comes back as the largest one, so it fails the max test like any other, as
    // 70000 does for a port.
    if (*end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// Returns the exit status 2 as well as printing, so both parse_options and main can end with
// "return fail(...)".
int fail(const std::string& why) {
    std::fprintf(stderr, "zennor-standin: %s\n(see zennor-standin --help)\n", why.c_str());
    return 2;
}

// Reads the options into *o: an exit status when the program ends here (--help, or a bad
// option), none when it goes on to serve. The sets are only collected, not yet judged.
std::optional<int> parse_options(int argc, char** argv, Options* o) {
    // Held apart from the config until the loop is done, because the fallback is the final
    // --photos value and that option may come after --store or not at all.
    std::string store;
    // Tells an explicitly empty --store from one that was not given; the text alone could not.
    bool store_set = false;
    unsigned long io_timeout = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes effect when the loop reaches it: a bad option further left is reported first, and
        // anything to its right is not looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::printf("\n%s\n", key_material().c_str());
            return 0;
        }
        // The switches take no value, so they are handled before the check below that demands one;
        // otherwise a switch at the end of the line would be refused.
        if (a == "--key-lost-static" || a == "--lenient-keys" || a == "--refuse-repeats") {
            bool& flag = a == "--key-lost-static" ? o->config.key_lost_static
                         : a == "--lenient-keys"  ? o->config.lenient_keys
                                                  : o->config.refuse_repeats;
            flag = true;
            continue;
        }
        // From here on each option consumes the next argument as its value, whatever it looks
        // like: "--port --photos" is reported as a bad port "--photos". An unknown option in last
        // place is told that it needs a value, since its name is not compared until later.
        if (i + 1 >= argc) return fail("option " + a + " needs a value");
        const char* v = argv[++i];
        if (a == "--port") {
            if (!number_arg(v, 65535, &o->port)) return fail("bad port '" + std::string(v) + "'");
        } else if (a == "--photos") {
            o->config.photo_dir = v;
        } else if (a == "--store") {
            store = v;
            store_set = true;
        } else if (a == "--control") {
            o->control = v;
        } else if (a == "--log") {
            o->log_path = v;
        } else if (a == "--capture") {
            o->config.capture_dir = v;
        } else if (a == "--io-timeout") {
            // Zero passes number_arg, so it is refused separately here and for --max-connections,
            // where a limit of 0 would leave accept_loop waiting forever for a free slot.
            if (!number_arg(v, 600000, &io_timeout) || io_timeout == 0) return fail("bad --io-timeout");
        } else if (a == "--max-connections") {
            if (!number_arg(v, 4096, &o->max_conn) || o->max_conn == 0) return fail("bad --max-connections");
        } else if (a == "--journal" || a == "--journal-step" || a == "--settle-date" || a == "--clock" ||
                   a == "--session-key") {
            // Cutting the two dashes leaves the setting name that apply_setting takes:
            // "--journal-step" becomes "journal-step".
            o->sets.emplace_back(a.substr(2), v);
        } else {
            return fail("unknown option " + a);
        }
    }
    o->config.store_dir = store_set ? store : o->config.photo_dir;
    o->config.io_timeout_ms = static_cast<unsigned>(io_timeout);
    return std::nullopt;
}

// Counts the exchanges in progress. in_use is read and changed under lock; freed is signalled by a
// worker that has finished.
struct Slots {
    std::mutex lock;
    std::condition_variable freed;
    unsigned in_use = 0;
    unsigned limit = 64;
};

// Serves every connection, each exchange on a thread of its own, at most max_conn at once.
[[noreturn]] void accept_loop(plat::Socket listener, zennor::Service& service, const std::string& control,
                              unsigned long max_conn) {
    // The detached workers hold a reference to this local. That works because the loop has no way
    // out, so the frame outlives them.
    Slots slots;
    slots.limit = static_cast<unsigned>(max_conn);
    for (;;) {
        {
            // Bounded: past the limit, new terminals wait in the listen backlog.
            std::unique_lock<std::mutex> hold(slots.lock);
            // The count is not raised yet. This thread alone raises it and workers only lower it,
            // so a slot seen free here is still free when it is taken after the accept.
            slots.freed.wait(hold, [&] { return slots.in_use < slots.limit; });
        }
        plat::Socket s = plat::kNoSocket;
        if (plat::tcp_accept(listener, &s) != plat::kOk) {
            plat::sleep_ms(10);  // e.g. out of descriptors: do not spin
            continue;
        }
        // Done on the accepting thread before the exchange starts, so a control file put in place
        // before a connection is read ahead of serving that connection.
        service.poll_control(control);
        // Drawn here rather than in the worker, so numbers follow the order of acceptance
        // whichever thread runs first.
        const unsigned long number = service.next_number();
        {
            std::lock_guard<std::mutex> hold(slots.lock);
            // Taken before the thread exists: a quick worker could otherwise give its slot back
            // first and wrap the unsigned count below zero.
            ++slots.in_use;
        }
        try {
            // s and number are copied because the next turn of the loop has new ones; service and
            // slots are shared and outlive the thread.
            std::thread([&service, &slots, s, number] {
                service.serve(s, number);
                std::lock_guard<std::mutex> hold(slots.lock);
                --slots.in_use;
                // One wake-up is enough, as the accept loop is the sole waiter.
                slots.freed.notify_one();
            }).detach();
        } catch (const std::exception&) {
            // No thread to be had: serve this one here rather than drop it.
            service.serve(s, number);
            // The worker did not start, so its slot is still counted and is given back here. No
            // signal is needed: the thread that would wait for it is this one, which accepts
            // nobody else until the exchange is done.
            std::lock_guard<std::mutex> hold(slots.lock);
            --slots.in_use;
        }
    }
}

}  // namespace

// A folder the options name that is not there: refused at the start, naming the option and
// the folder, rather than met at the first photo, capture or control file. "" when all are.
std::string missing_folder(const Options& o) {
    namespace fs = std::filesystem;
    // The folder a file or folder is to be made in: "logs/a.log" gives "logs", and a bare "a.log"
    // gives ".". Without the step for a trailing slash, "cap/" would give "cap" itself, the folder
    // that may still have to be made.
    auto parent = [](const std::string& file) {
        fs::path p = fs::path(file).lexically_normal();
        if (!p.has_filename()) p = p.parent_path();  // "dir/" names dir
        const std::string up = p.parent_path().string();
        return up.empty() ? std::string(".") : up;
    };
    // Both the text as typed and the folder to look for are kept, since the message may have to
    // name the two.
    struct Needed {
        const char* option;
        std::string given, folder;
    };
    // These two must exist themselves; for the others below it is the parent that must. When
    // --store was not given both entries hold the same folder, and --photos, being first, is the
    // option named.
    std::vector<Needed> needed = {{"--photos", o.config.photo_dir, o.config.photo_dir},
                                  {"--store", o.config.store_dir, o.config.store_dir}};
    if (!o.control.empty()) needed.push_back({"--control", o.control, parent(o.control)});
    if (!o.log_path.empty()) needed.push_back({"--log", o.log_path, parent(o.log_path)});
    if (!o.config.capture_dir.empty())
        needed.push_back({"--capture", o.config.capture_dir, parent(o.config.capture_dir)});
    for (const Needed& n : needed) {
        std::error_code ec;
        // The error_code form does not throw: a folder that cannot be examined counts as missing.
        // An empty name stands for the current folder.
        if (fs::is_directory(n.folder.empty() ? std::string(".") : n.folder, ec)) continue;
        // Avoids naming one folder twice. "--log logs/a.log" takes the longer form and ends in "no
        // such folder logs".
        if (n.given == n.folder) return std::string(n.option) + " " + n.given + ": no such folder";
        return std::string(n.option) + " " + n.given + ": no such folder " + n.folder;
    }
    return "";
}

int main(int argc, char** argv) {
    if (cc_version_requested(argc, argv, "zennor-standin")) {
        // Beside the version line, which tools read whole: what this program is.
        std::fprintf(stderr, "stand-in data service: not for a site\n");
        return 0;
    }
    Options o;
    // A status, even 0 after --help, ends the program here; an empty optional means go on.
    if (const std::optional<int> status = parse_options(argc, argv, &o)) return *status;
    if (const std::string missing = missing_folder(o); !missing.empty()) return fail(missing);
    if (!o.config.capture_dir.empty()) {
        // The result is not looked at, because the folder may be there already. The check below
        // decides by what is on disk, which also catches a plain file of that name.
        plat::create_folder(o.config.capture_dir.c_str());
        std::error_code ec;
        if (!std::filesystem::is_directory(o.config.capture_dir, ec))
            return fail("--capture: " + o.config.capture_dir + " is not a folder and cannot be made one");
    }
    // Stops at the first setting refused. It has to come before the Service is constructed, which
    // is handed o.values as the sign-on values to start from.
    for (const auto& [name, value] : o.sets) {
        std::string why;
        if (!zennor::apply_setting(o.values, name, value, &why)) return fail(why);
    }

    std::FILE* log_file = stdout;
    if (!o.log_path.empty()) {
        // Append mode keeps the log of earlier runs.
        log_file = std::fopen(o.log_path.c_str(), "ab");
        if (log_file == nullptr) return fail("cannot open log " + o.log_path);
    }

    if (plat::net_start() != plat::kOk) return fail("sockets do not start");
    plat::SocketGuard listener;
    // The cast loses nothing, since number_arg held the port to 65535.
    int err = plat::tcp_listen(listener.ptr(), "127.0.0.1", static_cast<std::uint16_t>(o.port), 128);
    if (err != plat::kOk) return fail(std::string("cannot listen: ") + plat::error_name(err));
    std::uint16_t bound = 0;
    // With --port 0 the system picks the port, so the real number is asked of the socket rather
    // than taken from the options.
    if (plat::tcp_local_port(listener.get(), &bound) != plat::kOk) return fail("no local port");
    // Goes to standard output even with --log. It comes after the listen call, so a program that
    // reads the port from the first line can connect at once.
    std::printf("%u\n%s\n", static_cast<unsigned>(bound), key_material().c_str());
    // Output to a pipe or file is normally buffered in full, and without the flush a program
    // waiting for the port could wait indefinitely.
    std::fflush(stdout);

    // log and service live in this frame and are used by the worker threads; they stay valid
    // because accept_loop does not return.
    zennor::EventLog log(log_file);
    zennor::Service service(o.config, o.values, log);
    log.line("listening address=127.0.0.1 port=" + std::to_string(bound));
    accept_loop(listener.get(), service, o.control, o.max_conn);
}
