// Texts for the terminal: the checks; the conversion is the backend's.
#include "common.h"

namespace plat {

int terminal_text(const char* gb2312, char* out, std::size_t size) {
    if (gb2312 == nullptr || out == nullptr || size == 0) return kInvalid;
    return detail::backend_terminal_text(gb2312, out, size);
}

}  // namespace plat
