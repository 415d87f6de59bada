/* zennor-standin's log, read the one way every test reads it: the lines that begin
 * "exchange=", each split into its key=value fields. StandIn::exchanges() (standin.h) reads
 * the log with it; a test that holds a log text of its own may too. */
#ifndef CC_TESTS_EXCHANGE_LOG_H
#define CC_TESTS_EXCHANGE_LOG_H

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

/* One log line of the stand-in, split into its key=value fields (values %XX-decoded). */
using LogLine = std::map<std::string, std::string>;

/* A logged value as it was: "-" stands for an empty value, %XX for a byte the log escapes. */
inline std::string DecodeLogValue(const std::string& v) {
    if (v == "-") return "";
    auto hexval = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && hexval(v[i + 1]) >= 0 && hexval(v[i + 2]) >= 0) {
            out += static_cast<char>(hexval(v[i + 1]) * 16 + hexval(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

/* The exchange lines of a log text, in the order they were written. */
inline std::vector<LogLine> ParseExchangeLines(const std::string& text) {
    std::vector<LogLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("exchange=", 0) != 0) continue;
        LogLine fields;
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            const std::size_t eq = w.find('=');
            if (eq != std::string::npos) fields[w.substr(0, eq)] = DecodeLogValue(w.substr(eq + 1));
        }
        out.push_back(std::move(fields));
    }
    return out;
}

#endif
