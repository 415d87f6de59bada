/* Applications written in C include the public record header too: compiling it here as C
 * keeps it valid C and runs its layout checks under the C compiler as well. */
#include "str8583.h"
