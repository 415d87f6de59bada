// The stand-in reader's script, any text, read poll by poll through Tolvix's polling core:
// the reader fills its 16-byte buffers and nothing past them, and whatever a card's text
// holds, Tolvix types only digits, letters and blanks (with Shift and Enter), never an Enter
// without a number, and its log lines carry no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keyevents.h"
#include "platform/platform.h"
#include "poller.h"
#include "rf_carddll.h"

namespace fs = std::filesystem;

namespace {

struct Log : tolvix::LogView {
    std::vector<std::string> lines;
    void Clear() override { lines.clear(); }
    void Append(const std::string& line) override { lines.push_back(line); }
};

bool Typable(std::uint16_t vk) {
    return (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == ' ' || vk == tolvix::kVkShift ||
           vk == tolvix::kVkReturn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader reads its script again whenever the name changes, so each input is read
    // under one name by the library and under another by the polling core.
    const fs::path script = fs::current_path() / "rf-script";
    const fs::path again = fs::current_path() / "rf-script-again";
    for (const fs::path& p : {script, again})
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    plat::set_env("RF_CARD_SCRIPT", script.string().c_str());
    plat::set_env("RF_CARD_BEEPS", nullptr);

    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    const std::size_t polls = lines < 24 ? lines + 1 : 25;

    // The library itself, into buffers of exactly 16 bytes each.
    for (std::size_t i = 0; i < polls; ++i) {
        std::unique_ptr<char[]> b[4];
        for (auto& p : b) p.reset(new char[16]);
        (void)ReadCardMsg(1, "12345678", "1234567890123456", b[0].get(), b[1].get(), b[2].get(), b[3].get());
    }

    // And the polling core on top of it, from the first line again.
    plat::set_env("RF_CARD_SCRIPT", again.string().c_str());
    tolvix::LibraryReader reader;
    tolvix::DirectCall direct;
    tolvix::RecordingKeySink keys;
    Log log;
    tolvix::TListThread thread(tolvix::PollSeams{&reader, &direct, &keys, [](int) {},
                                                 [] { return tolvix::LocalTime{2003, 2, 19, 14, 41, 5}; }});
    thread.PortNo = 1;
    thread.LogMemo = &log;
    for (std::size_t i = 0; i < polls; ++i) {
        keys.events.clear();
        thread.PollOnce();
        if (!keys.events.empty() && !tolvix::IsTypableNumber(thread.ThisCardNo)) std::abort();
        for (const tolvix::KeyEvent& e : keys.events)
            if (!Typable(e.vk)) std::abort();  // a key of its own: Windows key, Insert, Delete...
    }
    for (const std::string& l : log.lines)
        for (unsigned char c : l)
            if (c < 0x20 || c == 0x7F) std::abort();  // a card text broke or drove the log
    return 0;
}
