/*
 * Writes a report of name=value lines on the library's build, start-up, configuration, clock and
 * last sign-on into a caller's buffer. Diagnose creates one Lines object and hands it to the Add
 * functions, so the report's order is the order of the calls. Text beyond the buffer is dropped
 * but still counted, and the returned length shows whether anything was cut. Diagnose calls Init
 * itself; if that fails, it reads the configuration separately, so the settings are reported even
 * then. The thread's failure reason is copied before Init and put back after it.
 */
#include "diagnose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cc_version.h"
#include "platform/escape.h"
#include "platform/platform.h"
#include "call_reason.h"
#include "session.h"
#include "startup.h"

namespace quenda {

namespace {

// Lines into a caller's buffer, cut at its end; the length they would have had is kept.
class Lines {
public:
    // A size of 0 is allowed: nothing is then written to out, and the lines are only measured.
    Lines(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }
    std::size_t length() const { return length_; }

    // name=value, the value's bytes below 0x20 and 0x7F as \xHH so each fact is one line.
    void add(const char* name, const char* value) {
        put(name);
        put("=");
        // Room for the four characters of \xHH and a terminator.
        char shown[5] = {};
        for (const char* p = value; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            // cc_escape_byte's result is used as the index of the terminator, ending the piece
            // right after the characters it wrote.
            shown[cc_escape_byte(cc_escape_keeps(CC_ESCAPE_TEXT, c), c, shown)] = '\0';
            put(shown);
        }
        put("\n");
    }
    // The formatted value is cut at 511 characters before add escapes it; unlike a cut in put,
    // that loss does not show in length().
    void addf(const char* name, const char* format, ...) {
        char value[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(value, sizeof value, format, args);
        va_end(args);
        add(name, value);
    }

private:
    void put(const char* text) {
        const std::size_t n = std::strlen(text);
        // Written as a sum because size_ - 1 would wrap round for a size of 0.
        if (length_ + 1 < size_) {
            const std::size_t room = size_ - 1 - length_;
            // Copies what fits and leaves a byte for the terminator: with size 8 and 5 characters
            // present, "abcd" adds "ab", the zero goes to index 7 and the length becomes 9. Later
            // texts are then only counted.
            std::memcpy(out_ + length_, text, n < room ? n : room);
            out_[length_ + (n < room ? n : room)] = '\0';
        }
        length_ += n;
    }

    char* out_;
    std::size_t size_;
    std::size_t length_ = 0;
};

const char* EncodingName(IniEncoding e) {
    switch (e) {
    case IniEncoding::ansi: return "ansi";
    case IniEncoding::utf8_bom: return "utf8-bom";
    case IniEncoding::utf16le: return "utf16le";
    case IniEncoding::utf16be: return "utf16be";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

const char* OriginName(plat::WindowsDirectoryOrigin o) {
    switch (o) {
    case plat::WindowsDirectoryOrigin::system: return "system";
    case plat::WindowsDirectoryOrigin::environment: return "windir";
    case plat::WindowsDirectoryOrigin::fallback: return "etc";
    }
    return "?";
}

// The problem bits by the names reqtran --check reads.
void AddProblems(Lines& lines, unsigned problems) {
    // The order here is the order of the names in the line. All seven with their spaces take 66
    // characters, so text holds any combination.
    static constexpr struct {
        unsigned bit;
        const char* name;
    } kNames[] = {{kIniUnreadable, "unreadable"}, {kIniUtf8Bom, "utf8-bom"}, {kIniUtf16, "utf16"},
                  {kIniNoSend, "no-send"},        {kIniBadPort, "bad-port"}, {kIniPortNotPlain, "port-not-plain"},
                  {kIniEmptyIp, "empty-ip"}};
    char text[128] = "";
    for (const auto& n : kNames) {
        if (!(problems & n.bit)) continue;
        const std::size_t used = std::strlen(text);
        // A space goes only between names, as in "no-send bad-port". With no problem bit set, the
        // line is still written, with an empty value.
        std::snprintf(text + used, sizeof text - used, "%s%s", used > 0 ? " " : "", n.name);
    }
    lines.add("ini.problems", text);
}

void AddConfig(Lines& lines, const Config& c) {
    lines.add("ini.path", c.ini_path);
    lines.add("ini.origin", OriginName(c.ini_origin));
    lines.add("ini.found", c.ini_found ? "1" : "0");
    if (!c.ini_found) lines.add("ini.error", plat::error_name(c.ini_error));
    lines.add("ini.encoding", EncodingName(c.ini_encoding));
    AddProblems(lines, c.problems);
    char port[16];
    std::snprintf(port, sizeof port, "%d", c.server_port);
    // Has to keep the order of kConfigKeyNames and of c.given, as the loop uses one index for all
    // three; a swap would print values under the wrong names.
    const char* const values[kConfigKeys] = {c.server_address, port, c.terminal_address, c.terminal_code,
                                             c.service_folder};
    for (int k = 0; k < kConfigKeys; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "ini.%s.%s", kConfigKeyNames[k].section, kConfigKeyNames[k].key);
        lines.add(name, values[k]);
        // Turns the same name into its second line, such as ini.SEND.PORT.given, which tells
        // whether the value was given.
        std::strncat(name, ".given", sizeof name - std::strlen(name) - 1);
        lines.add(name, c.given[k] ? "1" : "0");
    }
    // The port as text, beside the number printed above.
    if (c.given[kKeySendPort]) lines.add("ini.SEND.PORT.text", c.port_text);
    char native[sizeof c.download_folder];
    // A path that native_path cannot deliver, shown by a negative result, leaves its line out
    // instead of printing a partial one.
    if (plat::native_path(c.upload_folder, native, sizeof native) >= 0) lines.add("upload", native);
    if (plat::native_path(c.download_folder, native, sizeof native) >= 0) lines.add("download", native);
}

void AddSignOn(Lines& lines) {
    const SignOnSeen& seen = LastSignOn();
    // Until a sign-on has been answered, none of the signon lines appear.
    if (!seen.answered) return;
    lines.add("signon.return", seen.ret);
    lines.add("signon.date", seen.work_date);
    lines.add("signon.clock", seen.clock);
    lines.add("signon.clock.result", seen.clock_result == plat::kOk ? "ok" : plat::error_name(seen.clock_result));
}

}  // namespace

// Returns the full length without the terminator; a result of size or more means the report was
// cut.
std::size_t Diagnose(char* out, std::size_t size) {
    Lines lines(out, size);
    lines.addf("version", "%s (%s)", CC_VERSION, CC_SOURCE_REVISION);
    lines.add("keys", CC_DEMO_KEYS ? "demo" : "site");
    lines.add("keys.defaults", CC_DEFAULT_KEY_SETTINGS);
    lines.add("fingerprints", CC_KEY_FINGERPRINTS);
    // Asking is no failed call: the thread's reason stays what it was.
    char kept[kReasonSize];
    // A copy is needed, as Init and ClearReason can change the text behind Reason().
    std::snprintf(kept, sizeof kept, "%s", Reason());
    const bool started = Init() == 0;
    lines.add("started", started ? "1" : "0");
    // Has to come before ClearReason, which drops the reason Init left.
    if (!started) lines.add("startup.reason", Reason());
    ClearReason();
    // Appending to the cleared reason puts the saved text back.
    AppendReason(kept);
    if (started) {
        AddConfig(lines, state().config);
    } else {
        // After a failed start the settings come from a fresh read, not from state().
        Config config;
        ReadConfig(&config);
        AddConfig(lines, config);
    }
    char log[32];
    if (plat::native_path(".\\ReqErr.log", log, sizeof log) >= 0) lines.add("log", log);
    lines.add("clock", plat::clock_recording() ? "record" : "set");
    AddSignOn(lines);
    return lines.length();
}

}  // namespace quenda
