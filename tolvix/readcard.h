// Wrappers around the reader library: one read folded into a read code, and a beep.
#ifndef TOLVIX_READCARD_H
#define TOLVIX_READCARD_H

#include <string>

#include "platform/platform.h"

namespace tolvix {

// Read codes besides the raw failures, which pass through unchanged.
constexpr int kReadOk = 0;
constexpr int kReadNoCard = -99;

// Folds a raw ReadCardMsg result and its four 16-byte buffers into a read code and the
// four texts and read value. Texts end at the first NUL or after 16 bytes, whichever comes
// first; on anything but success they stay empty and the value stays -1.
int FoldReadResult(int raw, const char (&bufs)[4][16], std::string &s1, std::string &s2,
                   std::string &s3, std::string &s4, int &Value);

// The reader library, as Windows knows it (the name Tolvix's message gives when it is missing).
constexpr char kReaderLibrary[] = "rf_carddll.dll";

// Whether the reader library is there with both entries. On Windows it is bound at the first
// use, from the program's folder, the system folder or the Windows folder (never the current
// folder or PATH); elsewhere the loader bound it before the program started. Tolvix does not
// start without it.
bool ReaderLibraryLoaded();
// On Windows, after the first use: the file bound (or found and not loaded) and the folders
// looked in. Empty elsewhere.
const plat::LibrarySearch &ReaderLibrarySearch();

// What a stand-in reader library says it is (its mark, standins/standin.h), or "" for a site's own
// library or none: --version names the stand-in.
std::string ReaderLibraryNotice();

// One read on the reader at PortNo with the configured card-access keys. Without the reader
// library (see ReaderLibraryLoaded) every read fails as on a port with no reader (-1).
int ReadCardInfo(int PortNo, std::string &s1, std::string &s2, std::string &s3,
                 std::string &s4, int &Value);

void ReaderBeep(int PortNo, int Code);

// The card-access keys passed on every read: 8 and 16 decimal digits. Until set, the
// build's defaults apply. Returns false (and keeps the keys) when a key has another form.
bool SetCardKeys(const std::string &keyA, const std::string &keyB);
bool IsCardKeyA(const std::string &key);
bool IsCardKeyB(const std::string &key);

}  // namespace tolvix

#endif
