#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "app/records/model.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const DateTime& t, std::ostream* os) { *os << t.toIso().toStdString(); }

// Fixed clock and id sources, so encoded texts are stable: now is 2024-03-05 09:07:03.123456
// and ids read "1700000000000000", the counter, then "7".
class RecordsTest : public ::testing::Test {
 public:
  static DateTime fixedNow() { return DateTime{2024, 3, 5, 9, 7, 3, 123456}; }

 protected:
  void SetUp() override {
    setNowForTests([] { return fixedNow(); });
    setIdSourcesForTests([] { return qint64(1700000000000000); }, [] { return 7; });
  }
  void TearDown() override {
    setNowForTests({});
    setIdSourcesForTests({}, {});
  }

  static Json parse(const char* text) { return Json::parse(text); }
  static std::string dump(const Json& j) { return j.dump(); }
};
