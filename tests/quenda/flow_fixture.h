/* The fixture of the tests that run whole transactions: a started library (the real Ozmic
 * from the build), photo folders and the log in a temporary folder, and a session state
 * reset to "not signed on" before each case. */
#ifndef QUENDA_TEST_FLOW_FIXTURE_H
#define QUENDA_TEST_FLOW_FIXTURE_H

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "exchange.h"
#include "call_reason.h"
#include "reqlog.h"
#include "request.h"
#include "service.h"
#include "session.h"
#include "startup.h"

namespace qtest {

class FlowTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path old_cwd;

    void SetUp() override {
        ASSERT_EQ(quenda::InitOnce(), 0) << "Ozmic must be built beside the test";
        quenda::Config& c = quenda::state().config;
        std::snprintf(c.upload_folder, sizeof c.upload_folder, "%s", (dir / "UpFiles").string().c_str());
        std::snprintf(c.download_folder, sizeof c.download_folder, "%s", (dir / "DownFiles").string().c_str());
        fs::create_directories(dir / "UpFiles" / "sub");
        fs::create_directories(dir / "DownFiles" / "sub");
        old_cwd = fs::current_path();
        fs::current_path(dir.path());  // ReqErr.log goes here
        // A log an earlier case could not write (through the internals, outside any call
        // that says so) is not this case's to say: all cases may share one process.
        quenda::ResetLogNoteForTests();
        Reset();
    }
    void TearDown() override { fs::current_path(old_cwd); }

    /* Back to a process that has not signed on; for tables of cases in one test. */
    void Reset() {
        quenda::SetSessionKey(quenda::state().static_key);
        const char empty[8] = {};
        quenda::SetWorkDate(empty);
        quenda::SetJournalCounter(0);
        plat::clear_recorded_clock();
    }

    void UseServer(std::uint16_t port) { quenda::state().config.server_port = port; }
    void SignOnAs(const Service& s) { quenda::SetSessionKey(s.issued_key.c_str()); }

    static STR8583 Request(const char* code) {
        STR8583 r;
        std::memset(&r, 0, sizeof r);
        r.BagType = '1';
        std::snprintf(r.TrCd, sizeof r.TrCd, "%s", code);
        r.SCardNo = 123456;
        r.TranAmt = 4200;
        std::snprintf(r.CompCode, sizeof r.CompCode, "0001");
        std::snprintf(r.Oper, sizeof r.Oper, "0007");
        return r;
    }
    static std::string Str(const char* member, std::size_t width) {
        return std::string(member, strnlen(member, width));
    }
    static std::string WorkDateOf() {
        char date[8];
        {
            std::lock_guard<std::mutex> lock(quenda::state().work_date_lock);
            std::memcpy(date, quenda::state().work_date, 8);
        }
        return std::string(date, strnlen(date, 8));
    }
    std::string Log() {
        Bytes b = ReadBytes(dir / "ReqErr.log");
        return std::string(b.begin(), b.end());
    }
};

#define QSTR(member) ::qtest::FlowTest::Str((member), sizeof(member))

}  // namespace qtest

#endif
