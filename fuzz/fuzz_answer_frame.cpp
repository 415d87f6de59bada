// Quenda's answer-frame receiver fed from memory: any bytes, delivered in chunks of any size,
// must give a clean failure or a frame whose length fits the buffer, never a read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "memory_channel.h"
#include "transport.h"
#include "wire/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    quenda::MemoryChannel ch(data + 1, size - 1, nullptr, 0, chunk);
    BAGHEAD head;
    unsigned char buffer[wire::kAnswerBufferSize];
    int length = -1;
    if (quenda::ReceiveAnswerFrame(ch, &head, buffer, &length) == 0) {
        if (length < 0 || length > wire::kMaxAnswerBody || length % 16 != 0 || length != head.DataLen) std::abort();
        if (ch.consumed() != static_cast<std::size_t>(length) + 56) std::abort();
    }
    return 0;
}
