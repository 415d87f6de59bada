/* A scripted data service for the request-flow tests: it speaks the wire format with the
 * test's own frame code, opens requests and packs answers with Ozmic's service-side
 * exports, and misbehaves on the connections it is told to. Like the real one, it holds
 * one session key for the terminal, the latest it issued: a request under any other key
 * cannot be opened and is answered "4400" under that key. */
#ifndef QUENDA_TEST_SERVICE_H
#define QUENDA_TEST_SERVICE_H

#include <functional>
#include <map>
#include <memory>

#include "photo.h"
#include "session.h"
#include "startup.h"
#include "support.h"
#include "transport.h"
#include "wire/checksum.h"

namespace qtest {

enum class Act {
    Normal,          // sign-on: key, date, clock, journal; else the request echoed, Return "0000"
    WrongKey,        // run, then answered under KeyType '1' with a key nobody holds (an attacker's frame)
    Displaced,       // another process of the terminal signed on just before: the request cannot be opened
    Answer4400,      // TrCd "4400", Return "0000", under the static key
    Refuse,          // Return refuse_return ("9999")
    CloseEarly,      // reads the request, closes without an answer
    Stall,           // reads the request, never answers (until the test ends, at most 10 s)
    PhotoDownload,   // answer PhotoYesNo '1' with photo_name, then the photo's blocks
    BadPhoto,        // as PhotoDownload with a damaged data checksum
    EmptySettle,     // a sign-on without a work date
    SignOn4400,      // a sign-on answered "4400" with Return "0000"
    BadMonth,        // a sign-on whose clock time has month 13
    KeyReplaced,     // answers normally, after another sign-on of the terminal replaced its key
    SealedUnderNew,  // runs it; another thread's sign-on replaces the key, and the answer goes under the new one
    StaticAnswer,    // the request echoed with Return "0000" and a balance of 999999, under the static key
    RefuseUpload,    // the request echoed with Return "1002" (the photo refused)
    OtherCode,       // answered as other_code (its answer list, a balance of 999999), not the request's code
    Drip,            // the answer frame one byte every drip_ms
    EmptyKey,        // a sign-on answered "0000" with an empty Dynamickey
    CutPhoto,        // as PhotoDownload, closed in the middle of the second block
    PhotoTooLong,    // as PhotoDownload, the first block head announcing one byte past the bound
    WrongStaticKey,  // answered under KeyType '0' with a key that is not the static key
    ShortBody,       // the answer's body cut to its first 16 bytes, the frame's checksums right
    PhotoStall,      // as PhotoDownload, silent after the first block (until the test ends, at most 10 s)
    PhotoPaced,      // as PhotoDownload, one block every pace_ms
    BadHeadSum,      // the answer's header checksum off by one bit
    BadBodySum,      // the answer's body checksum off by one bit
};

struct Seen {
    BAGHEAD head{};
    bool frame_ok = false;  // both checksums matched
    bool opened = false;    // the request body opened under the key it named
    STR8583 rec{};
    Bytes after;  // what followed the request frame (photo blocks)
};

class Service {
public:
    explicit Service(std::vector<Act> acts) : acts_(std::move(acts)) {
        server_ = std::make_unique<LoopbackServer>([this](plat::Socket s, int index) { Serve(s, index); });
    }
    ~Service() {
        stopping_ = true;
        server_.reset();
    }

    std::uint16_t port() const { return server_->port(); }
    int connections() const { return server_->accepted(); }
    /* The connections once `expected` have been accepted, or after 5 s: a terminal that
     * gives up early may close before the server got round to accepting. */
    int connections(int expected) const {
        for (int i = 0; i < 500 && server_->accepted() < expected; ++i) plat::sleep_ms(10);
        return server_->accepted();
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<Seen> out;
        for (auto& [i, s] : seen_) out.push_back(s);
        return out;
    }

    std::string issued_key = "K1k2K3k4K5k6K7k8";  // the terminal's key from the start
    /* Handed out by the sign-ons to come, one each, before issued_key again. */
    std::vector<std::string> next_keys;
    /* The key another thread's sign-on gets under Act::KeyReplaced and Act::SealedUnderNew. */
    std::string replacing_key = "NEWkeyNEWkeyNEWk";
    /* What Act::Displaced makes the terminal's key: one this process never saw. */
    std::string other_process_key = "OTHERkeyOTHERkey";
    /* "4400" for a request under an older key goes under the static key, not the terminal's. */
    bool key_lost_static = false;
    std::uint32_t journal_base = 1000;
    std::string settle_date = "20240229";
    std::string clock = "20240229235958";
    Bytes photo = Pattern(2500, 11);
    std::string photo_name = "sub\\face.jpg";
    std::string other_code = "2110";
    std::string refuse_return = "9999";  // Refuse's Return
    unsigned drip_ms = 100;
    /* Run on the connection's thread once the request frame has been read, before it is
     * opened under the terminal's key as it then stands. */
    std::function<void(int index)> before_open;
    unsigned pace_ms = 50;
    /* Runs on the connection's thread once the request has been read, before the answer. */
    std::function<void(int index)> before_answer;

private:
    static void Text(char* member, std::size_t width, const std::string& value) {
        std::memset(member, 0, width);
        std::memcpy(member, value.data(), std::min(value.size(), width - 1));
    }

    void Serve(plat::Socket s, int index) {
        const Act act = index < static_cast<int>(acts_.size()) ? acts_[static_cast<std::size_t>(index)] : Act::Normal;
        const auto& oz = quenda::state().ozmic;
        const char* static_key = quenda::state().static_key.c_str();
        Seen seen;
        std::string terminal_key;
        bool key_lost = false;  // under a key the service no longer holds
        Bytes part = ReadExactly(s, wire::kHeadPartSize);
        if (part.size() == static_cast<std::size_t>(wire::kHeadPartSize)) {
            std::memcpy(&seen.head, part.data(), sizeof seen.head);
            const std::int32_t len = seen.head.DataLen;
            constexpr std::size_t kSum = wire::kChecksumSize;
            Bytes body = len >= 0 && len <= quenda::kRequestFrameSize
                             ? ReadExactly(s, static_cast<std::size_t>(len) + kSum)
                             : Bytes();
            seen.frame_ok =
                Crc(part.data(), wire::kFrameHeadSize) == GetLe32(part.data() + wire::kFrameHeadChecksumAt) &&
                body.size() == static_cast<std::size_t>(len) + kSum &&
                Crc(body.data(), static_cast<std::size_t>(len)) == GetLe32(body.data() + len);
            seen.after = ReadToEnd(s);
            if (before_open) before_open(index);
            terminal_key = TerminalKey(act == Act::Displaced);
            const std::string key = seen.head.KeyType == '1' ? terminal_key : std::string(static_key);
            if (seen.frame_ok && oz.CheckKeySync(seen.head, key.c_str()) == 0) {
                int n = len;
                seen.opened = oz.UnPackProc(&seen.rec, key.c_str(), nullptr, &seen.head,
                                            reinterpret_cast<const char*>(body.data()), &n) == 0;
            }
            key_lost = seen.frame_ok && seen.head.KeyType == '1' && !seen.opened;
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            seen_[index] = seen;
        }
        if (before_answer) before_answer(index);
        if (act == Act::CloseEarly) return;
        if (act == Act::KeyReplaced || act == Act::SealedUnderNew) quenda::SetSessionKey(replacing_key.c_str());
        if (act == Act::SealedUnderNew) terminal_key = Issue(replacing_key);
        if (act == Act::Stall) {
            // The terminal has ended its sending side already, so its end cannot be told
            // from here: silent until the test is over.
            for (int i = 0; i < 400 && !server_stopping(); ++i) plat::sleep_ms(25);
            return;
        }

        STR8583 ans = seen.rec;
        char key_type = seen.head.KeyType == '1' ? '1' : '0';
        std::string key = key_type == '1' ? terminal_key : static_key;
        const bool signon = std::memcmp(seen.rec.TrCd, "3700", 4) == 0;
        Text(ans.Return, sizeof ans.Return, "0000");
        if (key_lost) {
            // It could not open the request, so it did not run it: keys out of step.
            std::memset(&ans, 0, sizeof ans);
            ans.BagType = '0';
            Text(ans.TrCd, sizeof ans.TrCd, "4400");
            Text(ans.Return, sizeof ans.Return, "4400");
            if (key_lost_static) {
                key_type = '0';
                key = static_key;
            }
        }
        if (signon) {
            // A refused sign-on issues nothing: the terminal keeps the key it had.
            const bool refused = act == Act::Refuse || act == Act::SignOn4400;
            Text(ans.Dynamickey, sizeof ans.Dynamickey,
                 act == Act::EmptyKey ? ""
                 : refused            ? TerminalKey(false)
                                      : Issue());
            Text(ans.SettleDate, sizeof ans.SettleDate, act == Act::EmptySettle ? "" : settle_date);
            Text(ans.JDateTime, sizeof ans.JDateTime, act == Act::BadMonth ? "20241301120000" : clock);
            ans.NewFromJournal = journal_base;
        }
        switch (act) {
        case Act::WrongKey:
            key_type = '1';
            key = "WRONGkeyWRONGkey";
            break;
        case Act::Answer4400:
        case Act::SignOn4400:
            std::memset(&ans, 0, sizeof ans);
            ans.BagType = '0';
            Text(ans.TrCd, sizeof ans.TrCd, "4400");
            Text(ans.Return, sizeof ans.Return, "0000");
            key_type = '0';
            key = static_key;
            break;
        case Act::Refuse: Text(ans.Return, sizeof ans.Return, refuse_return); break;
        case Act::RefuseUpload: Text(ans.Return, sizeof ans.Return, "1002"); break;
        case Act::WrongStaticKey:
            key_type = '0';
            key = "WRONGkeyWRONGkey";
            break;
        case Act::StaticAnswer:
            ans.Balance = 999999;
            key_type = '0';
            key = static_key;
            break;
        case Act::OtherCode:
            Text(ans.TrCd, sizeof ans.TrCd, other_code);
            ans.Balance = 999999;
            break;
        case Act::PhotoDownload:
        case Act::BadPhoto:
        case Act::CutPhoto:
        case Act::PhotoTooLong:
        case Act::PhotoStall:
        case Act::PhotoPaced:
            ans.PhotoYesNo = '1';
            Text(ans.PhotoFile, sizeof ans.PhotoFile, photo_name);
            break;
        default: break;
        }
        BAGHEAD head{};
        char body[quenda::kMaxUnpackBody];
        int n = 0;
        if (oz.RetPackProc(&ans, key_type, key.c_str(), nullptr, 0, '0', &head, body, &n) != 0) return;
        if (act == Act::ShortBody && n > 16) head.DataLen = n = 16;  // too short for its members
        Bytes frame = Frame(head, Bytes(body, body + n));
        if (act == Act::BadHeadSum) frame[wire::kFrameHeadChecksumAt] ^= 1;
        if (act == Act::BadBodySum) frame[wire::kFrameBodyAt + static_cast<std::size_t>(n)] ^= 1;
        const bool photo_follows = act == Act::PhotoDownload || act == Act::BadPhoto || act == Act::CutPhoto ||
                                   act == Act::PhotoTooLong || act == Act::PhotoStall || act == Act::PhotoPaced;
        if (act == Act::PhotoPaced) {
            if (!SendBytes(s, frame)) return;
            frame.clear();
        }
        if (photo_follows) {
            const auto announced =
                static_cast<std::int32_t>(act == Act::PhotoTooLong ? quenda::kMaxPhotoBytes + 1 : photo.size());
            for (std::size_t at = 0, i = 0; at < photo.size(); at += wire::kBlockData, ++i) {
                std::size_t k = std::min<std::size_t>(wire::kBlockData, photo.size() - at);
                Bytes block = Block({announced, static_cast<std::int32_t>(i), static_cast<std::int32_t>(k),
                                     Bytes(photo.begin() + static_cast<std::ptrdiff_t>(at),
                                           photo.begin() + static_cast<std::ptrdiff_t>(at + k))});
                if (act == Act::BadPhoto && i == 1) block.back() ^= 1;
                if (act == Act::CutPhoto && i == 1) block.resize(block.size() / 2);
                if (act == Act::PhotoPaced) {
                    plat::sleep_ms(pace_ms);
                    if (server_stopping() || !SendBytes(s, block)) return;
                    continue;
                }
                frame.insert(frame.end(), block.begin(), block.end());
                if ((act == Act::CutPhoto && i == 1) || act == Act::PhotoStall) break;
            }
        }
        if (act == Act::PhotoStall) {
            SendBytes(s, frame);
            for (int i = 0; i < 400 && !server_stopping(); ++i) plat::sleep_ms(25);
            return;
        }
        if (act == Act::Drip) {
            // One byte at a time; the terminal's own time-out has to end this.
            for (std::size_t i = 0; i < frame.size() && !server_stopping(); ++i) {
                if (!SendBytes(s, Bytes(1, frame[i]))) return;
                plat::sleep_ms(drip_ms);
            }
        } else {
            SendBytes(s, frame);
        }
        if (act == Act::CutPhoto) return;
        plat::tcp_shutdown(s, plat::Shut::send);
        ReadToEnd(s, 1);  // until the terminal closes
    }

    bool server_stopping() const { return stopping_; }

    // The terminal's session key as it stands now; Act::Displaced replaces it first.
    std::string TerminalKey(bool displace) {
        std::lock_guard<std::mutex> lock(mu_);
        if (terminal_key_.empty()) terminal_key_ = issued_key;
        if (displace) terminal_key_ = other_process_key;
        return terminal_key_;
    }
    // A sign-on's key, which becomes the terminal's: `key`, else the next of next_keys, else
    // issued_key.
    std::string Issue(const std::string& key = "") {
        std::lock_guard<std::mutex> lock(mu_);
        terminal_key_ = key.empty() ? issued_key : key;
        if (key.empty() && !next_keys.empty()) {
            terminal_key_ = next_keys.front();
            next_keys.erase(next_keys.begin());
        }
        return terminal_key_;
    }

    std::vector<Act> acts_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::map<int, Seen> seen_;
    std::string terminal_key_;  // empty: issued_key
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace qtest

#endif
