// Account-set addresses: which database engine each form names, how each is shown in messages, and that no
// password reaches a message, whatever libpq makes of the address (and libpq's own messages about it).
#include "accountset/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef VORNIX_WITH_POSTGRESQL
#include <libpq-fe.h>
#endif

namespace {

TEST(Address, NamesPostgresForAUriOrLibpqsKeyValueFormAndAnSqliteFileOtherwise) {
  struct Case {
    const char* address;
    bool postgres;
  };
  const Case cases[] = {
      {"demo.db", false},
      {"/data/account.db", false},
      {"a=b.db", false},  // "a" is no key of libpq's
      {"./host=x.db", false},
      {"", false},
      {"postgresql://report@db:5432/account", true},
      {"postgres://db", true},
      {"POSTGRESQL://db/account", false},  // libpq's schemes are lower case
      {"host=db port=5432 dbname=account", true},
      {"  dbname = account", true},
      {"dbname=a.db", true},
      // libpq refuses it, yet it names a PostgreSQL database: the user is told that libpq cannot read it,
      // rather than an SQLite file of that name being opened or created.
      {"host=db password=two words", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsPostgresAddress(c.address), c.postgres);
  }
}

// The bytes of each password, and the pieces libpq would take them apart into, that no message may show.
struct Leak {
  const char* address;
  std::vector<std::string> secrets;
};
const Leak kLeaks[] = {
    {"postgresql://report:Zq81Wt55@127.0.0.1:1/account", {"Zq81Wt55"}},
    {"postgresql://report:Zq81%2FWt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},
    {"postgresql://report:Zq81/Wt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},  // libpq: port "Zq81"
    {"postgresql://report:Zq81@Wt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},  // libpq: host "Wt55@127.0.0.1"
    {"postgresql://report:Zq81:Wt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},
    {"postgresql://report:Zq81%zzWt55@127.0.0.1:1/account", {"Zq81", "Wt55"}},  // libpq quotes the token
    {"postgresql://report@127.0.0.1:1/account?password=Zq81Wt55&connect_timeout=5", {"Zq81Wt55"}},
    {"postgresql://report@127.0.0.1:1/account?pass%77ord=Zq81Wt55", {"Zq81Wt55"}},
    {"postgresql://report@127.0.0.1:1/account?PASSWORD=Zq81Wt55", {"Zq81Wt55"}},
    {"postgresql://report@127.0.0.1:1/account?password=Zq81&Wt55", {"Zq81", "Wt55"}},
    {"host=127.0.0.1 port=1 user=report password='Zq81 Wt\\'55'", {"Zq81", "Wt'55", "Wt\\'55"}},
    {"host=127.0.0.1 port=1 password=Zq81 Wt55", {"Zq81", "Wt55"}},  // libpq: missing "=" after "Wt55"
    {"host=127.0.0.1 port=1 sslpassword=Zq81Wt55", {"Zq81Wt55"}},
    {"host=127.0.0.1 port=1 dbname=postgresql://report:Zq81Wt55@db/account", {"Zq81Wt55"}},
    {"PASSWORD=Zq81Wt55 host=127.0.0.1", {"Zq81Wt55"}},
    {"POSTGRESQL://report:Zq81Wt55@127.0.0.1:1/account", {"Zq81Wt55"}},
};

void ExpectNoSecret(const std::string& text, const Leak& leak) {
  for (const std::string& secret : leak.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

TEST(Address, ShowsNoPartOfAPasswordInAnyForm) {
  for (const Leak& leak : kLeaks) {
    SCOPED_TRACE(leak.address);
    ExpectNoSecret(RedactAddress(leak.address), leak);
  }
}

#ifdef VORNIX_WITH_POSTGRESQL

// What libpq itself says when it tries the address: nothing listens on port 1 of the loopback.
std::string LibpqMessage(const std::string& address) {
  PGconn* conn = PQconnectdb(address.c_str());
  std::string message = conn != nullptr ? PQerrorMessage(conn) : "";
  PQfinish(conn);
  return message;
}

TEST(Address, PassesOnNoPartOfAPasswordThatLibpqsOwnMessageQuotes) {
  for (const Leak& leak : kLeaks) {
    SCOPED_TRACE(leak.address);
    ExpectNoSecret(RedactConnectionError(leak.address, LibpqMessage(leak.address)), leak);
  }
}

TEST(Address, ShowsTheAddressAsLibpqReadsItWithEachPasswordMasked) {
  struct Case {
    const char* address;
    const char* shown;
  };
  const Case cases[] = {
      {"demo.db", "demo.db"},
      {"postgresql://report@127.0.0.1:5432/account", "postgresql://report@127.0.0.1:5432/account"},
      {"postgresql://report:s3cret@127.0.0.1:5432/account", "postgresql://report:***@127.0.0.1:5432/account"},
      {"postgres://report:s3cret@db/account", "postgres://report:***@db/account"},
      {"postgresql://report:pa%2Fs%40s@db/account", "postgresql://report:***@db/account"},
      {"postgresql://report:pa:ss@db/account", "postgresql://report:***@db/account"},
      // Before the first '/', libpq takes '?' into the password.
      {"postgresql://report:pa?ss@db/account", "postgresql://report:***@db/account"},
      {"postgresql://report:@db/account", "postgresql://report:@db/account"},
      {"postgresql://report@db/account?password=s3cret&sslmode=disable",
       "postgresql://report@db/account?password=***&sslmode=disable"},
      {"postgresql://report@db/account?pass%77ord=s3cret", "postgresql://report@db/account?pass%77ord=***"},
      {"postgresql://report:pa@db/account?password=ss", "postgresql://report:***@db/account?password=***"},
      // libpq reads these otherwise than they are written (host "report" and port "pa"; host "ss@db"), refuses
      // them (a bad escape, a key of the wrong case, "ss" as a parameter of its own), or an '@' after a ':'
      // may end a password: hidden whole.
      {"postgresql://report:pa/ss@db/account", "postgresql://(address hidden)"},
      {"postgres://report:pa@ss@db/account", "postgres://(address hidden)"},
      {"postgresql://report:pa%zzss@db/account", "postgresql://(address hidden)"},
      {"postgresql://report@db/account?PASSWORD=s3cret", "postgresql://(address hidden)"},
      {"postgresql://report@db/account?password=pa&ss", "postgresql://(address hidden)"},
      {"postgresql://db:1/account?application_name=a@b", "postgresql://(address hidden)"},
      {"postgresql://db/account?application_name=a@b", "postgresql://db/account?application_name=a@b"},
      // No password: even an address libpq refuses is shown, so that its complaint can be followed.
      {"postgresql://db:notaport/account", "postgresql://db:notaport/account"},
      {"postgresql://db/account?bogus=1", "postgresql://db/account?bogus=1"},
      // The key/value form is rebuilt from libpq's reading, in libpq's order.
      {"host=127.0.0.1 port=1 user=report password='a b\\'c'", "user=report password=*** host=127.0.0.1 port=1"},
      {"host=db password=a\\ b", "password=*** host=db"},
      {"host=db sslpassword=k3y", "host=db sslpassword=***"},
      {"host=db dbname='my account'", "dbname='my account' host=db"},
      {"host=db dbname=postgresql://report:s3cret@db/account", "dbname=postgresql://report:***@db/account host=db"},
      {"host=db password=two words", "(address hidden)"},
      {"host=db port", "host=db port"},
      {"PASSWORD=s3cret host=db", "(address hidden)"},
      {"POSTGRESQL://report:s3cret@db/account", "POSTGRESQL://report:***@db/account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(RedactAddress(c.address), c.shown);
  }
}

TEST(Address, PassesLibpqsMessageOnOnlyWhenLibpqReadsTheAddressAsWritten) {
  const std::string message = "connection to server at \"db\", port 1 failed: Connection refused";
  struct Case {
    const char* address;
    bool passedOn;
  };
  const Case cases[] = {
      {"postgresql://report:s3cret@db:1/account", true},
      {"postgresql://db:notaport/account", true},
      {"host=db port=1 password='a b'", true},
      {"postgresql://report:pa/ss@db:1/account", false},
      {"postgresql://report:pa%zzss@db:1/account", false},
      {"host=db port=1 password=a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string shown = RedactConnectionError(c.address, message);
    if (c.passedOn) {
      EXPECT_EQ(shown, message);
    } else {
      EXPECT_EQ(shown.rfind("libpq does not read the address as it is written", 0), 0u) << shown;
    }
  }
}

#else

TEST(Address, ShowsNothingAfterTheSchemeThatCouldBeAPasswordWithoutLibpq) {
  struct Case {
    const char* address;
    const char* shown;
  };
  const Case cases[] = {
      {"demo.db", "demo.db"},
      {"postgresql://report@db:5432/account?sslmode=disable", "postgresql://report@db:5432/account?sslmode=disable"},
      {"postgresql://report:s3cret@db/account", "postgresql://report:***@db/account"},
      {"postgresql://report:pa/ss@db/account", "postgresql://report:***@db/account"},
      {"postgres://report:pa@ss@db/account", "postgres://report:***@db/account"},
      {"postgresql://report@db/account?sslmode=disable&password=s3cret", "postgresql://report@db/account?***"},
      {"postgresql://report@db/account?pass%77ord=s3cret&sslmode=disable", "postgresql://report@db/account?***"},
      {"host=db port=1", "host=db port=1"},
      {"host=db password='a b'", "(address hidden)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(RedactAddress(c.address), c.shown);
  }
}

#endif

}  // namespace
