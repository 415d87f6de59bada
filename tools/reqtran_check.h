// reqtran --check: the terminal's health in one command. Each line a verdict (ok, warning,
// fails), what it is about and, for a warning or a failure, what to do.
#ifndef CC_TOOLS_REQTRAN_CHECK_H
#define CC_TOOLS_REQTRAN_CHECK_H

#include <string>

namespace reqtran {

struct CheckOptions {
    std::string library = "Quenda.dll";  // loaded by name, as an application does
    bool reader = false;                 // also the reader library, as Tolvix binds it
    int timeout_s = 0;                   // the connection's bound (0: 20 s)
};

/* The help's part about --check, printed after the rest. */
extern const char kCheckUsage[];

/* Runs every check and prints one line each, then the verdict. Exit status: 0 the terminal
 * can work (warnings aside), 1 a check fails, 3 the library cannot be loaded. */
int run_check(const CheckOptions& options);

}  // namespace reqtran

#endif
