// An in-memory settings store for the tests, with per-name failures and numbered refused
// writes to inject.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "settings.h"

namespace tolvix_test {

struct MapStore : tolvix::SettingsStore {
  std::map<std::string, std::string> values;
  std::map<std::string, int> errors;  // every read and write of that name fails so
  std::set<int> refusedWrites;        // these writes (1 = the first) fail with kAccess
  int writes = 0;
  int Read(const char *name, std::string &out) override {
    out.clear();
    if (errors.count(name)) return errors[name];
    auto it = values.find(name);
    if (it == values.end()) return plat::kNotFound;
    out = it->second;
    return plat::kOk;
  }
  int Write(const char *name, const std::string &v) override {
    if (refusedWrites.count(++writes)) return plat::kAccess;
    if (errors.count(name)) return errors[name];
    values[name] = v;
    return plat::kOk;
  }
};

}  // namespace tolvix_test
