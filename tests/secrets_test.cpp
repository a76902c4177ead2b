// Tests of the masking of secrets, as units.
//
// Plan:
//   Mask     each form of connection string that holds a password (user and
//            password before '@', a key of a list, a URL's user part, a
//            query string) masked, and the forms that hold none kept as
//            they are
//   Changes  two values whose masks are alike get a digest each, so that
//            the change still shows; values whose masks differ, and equal
//            values, get none
#include "Secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Mask, EachFormOfPassword) {
  const struct {
    const char* value;
    const char* masked;
  } cases[] = {
      {"scott/tiger@orcl", "scott/*****@orcl"},
      {"scott/tiger@//db.example:1521/svc",
       "scott/*****@//db.example:1521/svc"},
      {"Server=db;User Id=u;Password=p@ss;",
       "Server=db;User Id=u;Password=*****;"},
      {"Data Source=x;pwd=s3cret", "Data Source=x;pwd=*****"},
      {"PWD = s3cret ;Initial Catalog=y", "PWD =*****;Initial Catalog=y"},
      {"postgres://user:pass@host:5432/db",
       "postgres://user:*****@host:5432/db"},
      {"https://host/db?user=u&password=p&ssl=1",
       "https://host/db?user=u&password=*****&ssl=1"},
      {"mysql://u:p@h/d?password=q", "mysql://u:*****@h/d?password=*****"},
      // Nothing to mask.
      {"pdmdb.ares:1521/PDM", "pdmdb.ares:1521/PDM"},
      {"archdb", "archdb"},
      {"", ""},
      {"mysql://host/db", "mysql://host/db"},
      {"user@host", "user@host"},
      {"a/b", "a/b"},
      {"Password=;User=u", "Password=;User=u"},
      {"Passwords=kept", "Passwords=kept"},
      {"host:1/x@y", "host:1/x@y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(doc::MaskSecrets(c.value), c.masked) << c.value;
}

TEST(Changes, AlikeMasksGetADigestEach) {
  const auto [from, to] = doc::MaskedChange("u/one@db", "u/two@db");
  EXPECT_EQ(from.substr(0, 12), "u/*****@db #");
  EXPECT_EQ(to.substr(0, 12), "u/*****@db #");
  EXPECT_EQ(from.size(), 18u);
  EXPECT_NE(from, to);
  const auto [a, b] = doc::MaskedChange("u/one@db", "v/one@db");
  EXPECT_EQ(a, "u/*****@db");
  EXPECT_EQ(b, "v/*****@db");
  const auto [same, again] = doc::MaskedChange("u/one@db", "u/one@db");
  EXPECT_EQ(same, "u/*****@db");
  EXPECT_EQ(again, "u/*****@db");
}

}  // namespace
