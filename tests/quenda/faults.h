/* The faults the request-flow tables run, each once: what goes wrong (the service's acts, or
 * what stands where the terminal looks), and what each table expects of it. A new fault is one
 * entry here; a table that does not run it says `no` in its column.
 *
 * The tables:
 *   Result  FlowTest.ResultTable: ReqTran's result and what it leaves in the record.
 *   Slow    FlowTest.SlowOrFaultyServiceNeitherRepeatsNorLosesPhotos: no resend, no lost photo.
 *   Once    FlowTest.EveryPathRunsTheTransactionAtMostOnce: how often the service ran it.
 *   Why     FlowTest.EveryFailureSaysWhy: the words of the reason. */
#ifndef QUENDA_TEST_FAULTS_H
#define QUENDA_TEST_FAULTS_H

#include <optional>
#include <string>
#include <vector>

#include "reason_words.h"
#include "service.h"

namespace qtest {

// Where the terminal connects.
enum class Where {
    service,            // a Service playing the fault's acts
    nothing_listens,    // a port nothing listens at; a session key set instead of a sign-on
    full_accept_queue,  // a listener whose accept queue is full; a session key set
};

// What stands in UpFiles or DownFiles before the call (the Once table's).
enum class Setup {
    none,
    upload,           // UpFiles\sub\up.jpg, a plain file
    upload_missing,   // the record names sub\up.jpg, which is not there
    upload_link,      // sub\up.jpg is a link to a file outside UpFiles
    upload_fifo,      // sub\up.jpg is a FIFO
    upload_replaced,  // sub\up.jpg is replaced by a newer photo while the exchange runs
    no_down_folder,   // DownFiles\sub is missing
    refused_name,     // the answer names a device as its photo
};

// The call the Why table makes.
enum class Call { req_tran, work_date, journal };

struct Result {
    const char* code;
    const char* photo;  // PhotoFile of an upload, or null
    int rc;
    const char* trcd;
    const char* ret;
    int connections;
};

struct Slow {
    const char* code;
    bool upload;            // PhotoFile "sub\up.jpg" goes up with the request
    bool earlier_download;  // DownFiles\sub\face.jpg holds a good copy beforehand
    int rc;
    const char* trcd;
    int connections;
    std::vector<int> uploads_on;  // connections that carried the whole photo
    bool upload_kept;
    const char* face;  // what DownFiles\sub\face.jpg holds afterwards: "service", "earlier", "none"
};

struct Once {
    const char* code;
    Setup setup;
    int rc;
    const char* trcd;  // the record's TrCd afterwards
    const char* ret;   // its Return; null: not checked
    int connections;
    int executions;  // of the request's code, at the service
};

struct Why {
    const char* code;    // the request's; the sign-on's (3700) for GetWorkDate and GetCurJournal
    const char* upload;  // PhotoFile of an upload, or null
    int rc;
    std::vector<std::string> words;  // each must stand in the reason; "PORT" is the service's port
    Call call = Call::req_tran;
    const char* photo_name = nullptr;      // the download's name, when not the service's default
    std::vector<std::string> absent = {};  // none may stand in the reason
};

struct Fault {
    const char* name;
    Where where;
    bool signed_on;  // signed on before the call
    std::vector<Act> acts;
    int timeout_s;  // the caller's; 0: the configured one
    std::optional<Result> result;
    std::optional<Slow> slow;
    std::optional<Once> once;
    std::optional<Why> why;
};

// In a table's column: the table does not run the fault.
inline constexpr std::nullopt_t no = std::nullopt;

// The system's code for a refused connection, as the reason gives it.
#ifdef _WIN32
inline constexpr const char* kConnectionRefused = "10061";
#else
inline constexpr const char* kConnectionRefused = "111";
#endif

// A function's static, not a global: the reason words are another file's constants.
inline const std::vector<Fault>& Faults() {
    using enum Act;
    constexpr Where svc = Where::service;
    // clang-format off
    static const std::vector<Fault> list = {
        // Nothing reaches a service.
        {"no service at the address", Where::nothing_listens, true, {}, 0,
         Result{"1110", nullptr, -1, "1110", "", 0}, no, no,
         Why{"1010", nullptr, -1, {kWordConnect, "127.0.0.1:PORT", "3 ", kConnectionRefused}}},
        {"connection requests dropped: the three attempts end within the time-out", Where::full_accept_queue, true,
         {}, 1, no, Slow{"1010", false, false, -1, "1010", 0, {}, false, "none"}, no, no},
        {"a code the catalogue lacks", svc, true, {}, 0, no, no, no, Why{"9999", nullptr, -1, {kWordPack, "9999"}}},
        {"the photo to upload is missing: nothing is sent", svc, true, {}, 0,
         Result{"1110", "none.jpg", -2, "4400", "", 0}, no,
         Once{"1810", Setup::upload_missing, -2, "4400", nullptr, 0, 0},
         Why{"1810", "sub\\gone.jpg", -2, {kWordUploadOpen, "UpFiles", "gone.jpg"}}},
        {"the photo to upload is a link: nothing is sent", svc, true, {}, 0, no, no,
         Once{"1810", Setup::upload_link, -2, "4400", nullptr, 0, 0}, no},
        {"the photo to upload is a FIFO: nothing is sent, nothing hangs", svc, true, {}, 0, no, no,
         Once{"1810", Setup::upload_fifo, -2, "4400", nullptr, 0, 0}, no},

        // The first sign-on is part of the call.
        {"the first sign-on refused", svc, false, {Refuse}, 0,
         Result{"1110", nullptr, -1, "1110", "9999", 1}, no, no,
         Why{"1010", nullptr, -1, {kWordRefused, "Return 9999"}}},
        {"GetWorkDate's sign-on refused", svc, false, {Refuse}, 0, no, no, no,
         Why{"3700", nullptr, -1, {kWordRefused, "Return 9999"}, Call::work_date}},
        {"GetCurJournal's sign-on refused", svc, false, {Refuse}, 0, no, no, no,
         Why{"3700", nullptr, -1, {kWordRefused, "Return 9999"}, Call::journal}},
        {"the first sign-on answered 4400 is no sign-on", svc, false, {SignOn4400}, 0,
         Result{"1110", nullptr, -1, "1110", "0000", 1}, no, no, no},
        {"the first sign-on unanswered", svc, false, {CloseEarly}, 0,
         Result{"1110", nullptr, -3, "1110", "", 1}, no, no,
         Why{"1010", nullptr, -3, {kWordSignOnFailed, kWordPeerClosed, "127.0.0.1:PORT"}}},
        {"a silent sign-on ends at the caller's time-out", svc, false, {Stall}, 1, no, no,
         Once{"1010", Setup::none, -3, "1010", "", 1, 0}, no},
        {"a sign-on answered 0000 without a session key is refused; nothing goes out under it", svc, false,
         {EmptyKey}, 0, no, no, Once{"1010", Setup::none, -1, "1010", "-145", 1, 0},
         Why{"1010", nullptr, -1, {kWordNoKey}}},
        {"the first sign-on's answer fails its key check", svc, false, {WrongKey}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordSignOnFailed, kWordSignOnKeyCheck, kWordNothingSent, "reqtran --check"},
             Call::req_tran, nullptr, {kWordAskFirst}}},
        {"the first sign-on's answer fails the static-key check: other key material", svc, false, {WrongStaticKey}, 0,
         no, no, no,
         Why{"1010", nullptr, -3, {kWordSignOnFailed, kWordStaticKey, kWordKeyMaterial, "reqtran --check",
             kWordNothingSent}, Call::req_tran, nullptr, {kWordAskFirst}}},

        // The service's word that it did not run it, or a key the terminal no longer holds:
        // one sign-on, one repetition.
        {"an answer under a key neither the request's nor the process's: sign-on, one repetition", svc, true,
         {WrongKey, Normal, Normal}, 0, Result{"1110", nullptr, 0, "1110", "0000", 3}, no, no, no},
        {"such an answer twice: the marks", svc, true, {WrongKey, Normal, WrongKey}, 0,
         Result{"1110", nullptr, 0, "4400", "-144", 3}, no, no, no},
        {"an answer under another key, then the sign-on refused", svc, true, {WrongKey, Refuse}, 0,
         Result{"1110", nullptr, -3, "4400", "9999", 2}, no, no,
         Why{"1010", nullptr, -3, {kWordResignOn, kWordSessionKey, kWordRefused, "Return 9999"}, Call::req_tran,
             nullptr, {kWordAskFirst}}},
        {"a static-key request answered under another session key: it could be opened, so not repeated", svc, true,
         {WrongKey}, 0, Result{"4100", nullptr, -3, "4400", "-144", 1}, no, no,
         Why{"4100", nullptr, -3, {kWordSessionKey, kWordAskFirst, "127.0.0.1:PORT"}}},
        {"\"4400\" under the key another sign-on replaced: sign-on, one repetition", svc, true,
         {Displaced, Normal, Normal}, 0, Result{"1110", nullptr, 0, "1110", "0000", 3}, no,
         Once{"1010", Setup::none, 0, "1010", "0000", 3, 1}, no},
        {"replaced again before the repetition: the marks, and it did not run", svc, true,
         {Displaced, Normal, Displaced}, 0, no, no, Once{"1010", Setup::none, 0, "4400", "-144", 3, 0}, no},
        {"replaced at the first transaction of the process: the marks, not repeated", svc, false,
         {Normal, Displaced}, 0, no, no, Once{"1010", Setup::none, 0, "4400", "-144", 2, 0}, no},
        {"answer 4400: re-sign-on, one repetition", svc, true, {Answer4400, Normal, Normal}, 0,
         Result{"1110", nullptr, 0, "1110", "0000", 3}, no, Once{"1010", Setup::none, 0, "1010", "0000", 3, 1}, no},
        {"answer 4400 twice", svc, true, {Answer4400, Normal, Answer4400}, 0,
         Result{"1110", nullptr, 0, "4400", "0000", 3}, no, no, no},
        {"answer 4400, then the sign-on refused", svc, true, {Answer4400, Refuse}, 0,
         Result{"1110", nullptr, -3, "4400", "9999", 2}, no, no,
         Why{"1010", nullptr, -3, {kWordResignOn, kWordRefused, "Return 9999"}}},
        {"the first transaction is not repeated: the marks", svc, false, {Normal, WrongKey}, 0,
         Result{"1110", nullptr, 0, "4400", "-144", 2}, no, no, no},

        // The request reached the service, whose answer cannot be taken: outcome unknown, not repeated.
        {"a broken answer, closed before a byte", svc, true, {CloseEarly}, 0,
         Result{"1110", nullptr, -3, "4400", "", 1}, no, Once{"1010", Setup::none, -3, "4400", nullptr, 1, 1},
         Why{"1010", nullptr, -3, {kWordPeerClosed, " 0 ", "127.0.0.1:PORT"}}},
        {"no answer within the caller's time-out: -3 and 4400, no re-sign-on, no repetition", svc, true, {Stall}, 1,
         Result{"1110", nullptr, -3, "4400", "", 1}, Slow{"1010", false, false, -3, "4400", 1, {}, false, "none"}, no,
         Why{"1010", nullptr, -3, {kWordTimedOut, "127.0.0.1:PORT"}}},
        {"an answer dripping a byte at a time ends at the time-out", svc, true, {Drip}, 1, no, no,
         Once{"1010", Setup::none, -3, "4400", nullptr, 1, 1}, no},
        {"an answer for another code is not this request's", svc, true, {OtherCode}, 0, no, no,
         Once{"1010", Setup::none, -3, "4400", nullptr, 1, 1},
         Why{"1010", nullptr, -3, {kWordOtherCode, "2110", "1010", "127.0.0.1:PORT"}}},
        {"an answer whose header checksum is wrong", svc, true, {BadHeadSum}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordHeadSum, kWordAnotherProgram, "127.0.0.1:PORT"}}},
        {"an answer whose body checksum is wrong", svc, true, {BadBodySum}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordBodySum, kWordAnotherProgram, "127.0.0.1:PORT"}}},
        {"an answer that fails the static-key check", svc, true, {WrongStaticKey}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordStaticKey, "127.0.0.1:PORT"}}},
        {"a static-key answer to a session-key request, not 4400", svc, true, {StaticAnswer}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordStaticForSession, "1010", "127.0.0.1:PORT"}}},
        {"an answer that cannot be unpacked", svc, true, {ShortBody}, 0, no, no, no,
         Why{"1010", nullptr, -3, {kWordUnpack, "1010", std::string(kWordUnpackResult) + "-1", " 16 ",
             "127.0.0.1:PORT"}}},

        // Answered "0000": the service ran it; a failed download is -4 and nothing more.
        {"answered, then a photo block fails its checksum", svc, true, {BadPhoto}, 0,
         Result{"1183", nullptr, -4, "1183", "0000", 1}, Slow{"1183", false, true, -4, "1183", 1, {}, false, "earlier"},
         Once{"1183", Setup::none, -4, "1183", "0000", 1, 1},
         Why{"1183", nullptr, -4, {kWordDownload, "sub\\face.jpg", kWordBlockSum, "127.0.0.1:PORT"}}},
        {"answered with an upload, then the download fails: the photo stays, nothing is repeated", svc, true,
         {BadPhoto}, 0, no, Slow{"1710", true, false, -4, "1710", 1, {0}, true, "none"},
         Once{"1710", Setup::upload, -4, "1710", "0000", 1, 1}, no},
        {"answered, then the photo stream is cut", svc, true, {CutPhoto}, 0, no, no,
         Once{"1183", Setup::none, -4, "1183", "0000", 1, 1}, no},
        {"answered, then the download's folder is missing", svc, true, {PhotoDownload}, 0, no, no,
         Once{"1183", Setup::no_down_folder, -4, "1183", "0000", 1, 1},
         Why{"1183", nullptr, -4, {kWordDownload, "nosuch\\face.jpg", kWordCannotCreate, "DownFiles",
             "127.0.0.1:PORT"}, Call::req_tran, "nosuch\\face.jpg"}},
        {"answered, then the photo's name is refused", svc, true, {PhotoDownload}, 0, no, no,
         Once{"1183", Setup::refused_name, -4, "1183", "0000", 1, 1},
         Why{"1183", nullptr, -4, {kWordDownload, "sub\\run.exe", kWordNameRefused}, Call::req_tran, "sub\\run.exe"}},
        {"answered, then a photo longer than the bound", svc, true, {PhotoTooLong}, 0, no, no,
         Once{"1183", Setup::none, -4, "1183", "0000", 1, 1},
         Why{"1183", nullptr, -4, {kWordDownload, kWordOverBound, std::to_string(quenda::kMaxPhotoBytes + 1),
             "127.0.0.1:PORT"}}},
        {"the upload is refused (Return 1002): the photo stays", svc, true, {RefuseUpload}, 0, no,
         Slow{"1810", true, false, 0, "1810", 1, {0}, true, "none"}, no, no},
        {"a newer photo written under the upload's name during the exchange stays", svc, true, {Normal}, 0, no, no,
         Once{"1810", Setup::upload_replaced, 0, "1810", "0000", 1, 1}, no},
    };
    // clang-format on
    return list;
}

}  // namespace qtest

#endif
