/* The transaction codes (TrCd) and return codes (Return) the protocol gives a meaning, and
 * how a code is read and written in the record. */
#ifndef WIRE_CODES_H
#define WIRE_CODES_H

#include <cstddef>
#include <cstring>

#include "str8583.h"

namespace wire {

/* A code is four characters, held in the record as a zero-terminated text of five bytes. */
constexpr std::size_t kCodeWidth = 4;
constexpr std::size_t kCodeSize = kCodeWidth + 1;  // with the terminator
using Code = char[kCodeSize];
static_assert(sizeof(STR8583::TrCd) == kCodeSize && sizeof(STR8583::Return) == kCodeSize);

/* The sign-on: under the static key; its answer brings the session key, the work date, the
 * clock time and the journal base. */
inline constexpr Code kCodeSignOn = "3700";
/* The keys are out of step: the service's word that it did not run the request. */
inline constexpr Code kCodeKeyLost = "4400";
/* The codes that always travel under the static key (compared by their number). */
inline constexpr const char* kStaticKeyCodes[] = {kCodeSignOn, "4100", "4200", kCodeKeyLost};

/* The answer's Return on success. */
inline constexpr Code kReturnOk = "0000";

/* The characters of a session key, as a sign-on answer brings it in Dynamickey. */
constexpr std::size_t kSessionKeyLength = 16;
static_assert(sizeof(STR8583::Dynamickey) == kSessionKeyLength + 1);

/* The number a code's digits spell, as atoi reads it. */
constexpr int CodeNumber(const char* code) {
    int n = 0;
    for (std::size_t i = 0; i < kCodeWidth && code[i] >= '0' && code[i] <= '9'; ++i) n = n * 10 + (code[i] - '0');
    return n;
}

/* True when the field's four characters are the code. */
inline bool IsCode(const Code& field, const Code& code) { return std::memcmp(field, code, kCodeWidth) == 0; }
/* Writes the code with its terminator: the field then reads exactly the code. */
inline void PutCode(Code& field, const Code& code) { std::memcpy(field, code, kCodeSize); }

}  // namespace wire

#endif
