/* The capture (--capture DIR): one file per frame and per run of photo blocks, named by
 * exchange and code: NNNNNN-CODE-request.bin, -upload.bin, -answer.bin, -download.bin, each
 * exactly the bytes that crossed the wire in that part (also when they are malformed or cut
 * short). Nothing is written for an exchange that does not capture. */
#ifndef ZENNOR_CAPTURE_H
#define ZENNOR_CAPTURE_H

#include <string>

namespace zennor {

struct Exchange;

/* The request frame and what came after it; once per exchange, whichever call comes first. */
void capture_request(const std::string& dir, Exchange& x);
/* The answer frame and the photo blocks sent after it. */
void capture_answer(const std::string& dir, const Exchange& x);

}  // namespace zennor

#endif
