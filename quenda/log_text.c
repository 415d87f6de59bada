/* Compiled to GB2312 (see CMakeLists.txt): keep C++ library headers out of this file. */
#include "log_text.h"

#include <stdio.h>

int quenda_duration_text(char* out, size_t size, int milliseconds) {
    return snprintf(out, size, "该交易占用时间%d毫秒!", milliseconds);
}
