/* What reqtran --check reads of the library (Quenda_Diagnose): facts, never a verdict and
 * never a secret; the tool judges them. */
#ifndef QUENDA_DIAGNOSE_H
#define QUENDA_DIAGNOSE_H

#include <cstddef>

namespace quenda {

/* The facts, one "name=value" line each (include/quenda.h lists them), zero-terminated in
 * out and cut to size - 1 bytes; the whole text's length. */
std::size_t Diagnose(char* out, std::size_t size);

}  // namespace quenda

#endif
