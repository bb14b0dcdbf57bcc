// The ledger and the value sources: positions that only go forward, bytes
// that go to one tag only, claims that ended programs left open, and the
// journal's records that the ledger knows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "app/job/value_source.h"
#include "app/job/write_job.h"
#include "app/ledger/open_ledger.h"
#include "app/ledger/pg_ledger.h"
#include "app/ledger/sqlite_ledger.h"
#include "app/store/settings_keys.h"
#include "app/texts/messages.h"
#include "app/texts/strings.h"
#include "tests/app/flush_counter.h"
#include "tests/app/temp_folder.h"

namespace stampwise {
namespace {

using ledger::Outcome;
using ledger::SqliteLedger;

class LedgerTest : public ::testing::Test {
 protected:
  std::unique_ptr<SqliteLedger> Open() {
    Result<std::unique_ptr<SqliteLedger>> opened = SqliteLedger::Open(folder_.File("ledger.sqlite3"));
    EXPECT_TRUE(opened) << opened.message().text;
    return std::move(opened).value();
  }
  // A claim of the source's next value at the User bank, word 0.
  static Result<ledger::Claim> Take(ledger::Ledger& ledger, ValueSource& source, bool allowReuse = false,
                                    const std::string& journal = "", bool flushLater = false) {
    ledger::ClaimRequest request;
    request.station = "S1";
    request.bank = 3;
    request.pool = source.Pool();
    request.allowReuse = allowReuse;
    request.journal = journal;
    request.flushLater = flushLater;
    std::optional<ledger::Plan> planned;
    request.plan = [&](const std::optional<std::string>& position) {
      Result<ledger::Plan> plan = source.PlanFrom(position);
      if (plan) planned = plan.value();
      return plan;
    };
    Result<ledger::Claim> claim = ledger.Take(request);
    if (claim) source.Claimed(*planned);
    return claim;
  }
  static void Settle(ledger::Ledger& ledger, ValueSource& source, ledger::Claim& claim, Outcome outcome) {
    ledger::Settlement settlement;
    settlement.outcome = outcome;
    ASSERT_TRUE(ledger.Settle(claim, settlement));
    if (outcome == Outcome::kFailed) source.GivenBack({claim.value, claim.bytes, {}});
  }
  static ParameterSet HexCounter(const std::string& value) {
    ParameterSet params;
    params.bank = Bank::User;
    params.lengthBytes = 4;
    params.format = DataFormat::HexBinary;
    params.autoIncrementDec = false;
    params.autoIncrementHex = true;
    params.value = value;
    return params;
  }

  testing::TempFolder folder_;
};

// Two programs on one ledger continue one numbering; a value given back is
// the next again unless the other program went on meanwhile; a stored value
// behind the ledger follows it forward, an explicit one is kept.
TEST_F(LedgerTest, CounterPositionsGoForwardOnly) {
  auto ledger = Open();
  auto other = Open();
  auto first = MakeCounterSource(HexCounter("00000001"), false);
  auto second = MakeCounterSource(HexCounter("00000001"), false);
  Result<ledger::Claim> a = Take(*ledger, *first);
  ASSERT_TRUE(a) << a.message().text;
  EXPECT_EQ(a.value().value, "00000001");
  Result<ledger::Claim> b = Take(*other, *second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.value().value, "00000002") << "the stored value follows the ledger forward";
  // b's value is given back, nobody went on: it comes again.
  Settle(*other, *second, b.value(), Outcome::kFailed);
  Result<ledger::Claim> c = Take(*ledger, *first);
  ASSERT_TRUE(c);
  EXPECT_EQ(c.value().value, "00000002");
  // a is given back after c went on: not the next value any more.
  Settle(*ledger, *first, a.value(), Outcome::kFailed);
  EXPECT_EQ(ledger->Position(first->Pool()).value(), std::optional<std::string>("00000003"));

  // A value behind the ledger, typed on purpose, is used if its bytes are free...
  auto typed = MakeCounterSource(HexCounter("00000001"), true);
  Result<ledger::Claim> d = Take(*ledger, *typed);
  ASSERT_TRUE(d) << d.message().text;
  EXPECT_EQ(d.value().value, "00000001");
  // ...and refused when a tag may carry them, saying when, where and how.
  auto again = MakeCounterSource(HexCounter("00000002"), true);
  Result<ledger::Claim> e = Take(*ledger, *again);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.message().id, msg::kLedgerBytesUsed);
  EXPECT_NE(e.message().text.find("S1"), std::string::npos) << e.message().text;
  EXPECT_NE(e.message().text.find("open"), std::string::npos) << e.message().text;
  // A deliberate re-use goes through and is recorded as such.
  Result<ledger::Claim> f = Take(*ledger, *again, true);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f.value().reuse);
}

// A value that does not advance is recorded, never refused.
TEST_F(LedgerTest, ValuesThatDoNotAdvanceAreRecordedNotRefused) {
  auto ledger = Open();
  ParameterSet fixed = HexCounter("CAFE0001");
  fixed.autoIncrementHex = false;
  auto source = MakeCounterSource(fixed, false);
  EXPECT_TRUE(source->Pool().empty());
  for (int i = 0; i < 3; ++i) {
    Result<ledger::Claim> claim = Take(*ledger, *source);
    ASSERT_TRUE(claim);
    Settle(*ledger, *source, claim.value(), Outcome::kWritten);
  }
  EXPECT_EQ(ledger->List({}).value().size(), 3u);
}

// GS1 items count on together whatever the filter, in every scheme that
// counts (SSCC-96 and GIAI-96 carry their serial in the last component).
TEST_F(LedgerTest, Gs1ItemsShareOneSerialPosition) {
  auto ledger = Open();
  const struct {
    const char* first;
    const char* otherStation;  // the same item, another filter or an older stored URI
    const char* expected;
  } cases[] = {
      {"urn:epc:tag:sgtin-96:3.0614141.812345.10", "urn:epc:tag:sgtin-96:1.0614141.812345.10",
       "urn:epc:tag:sgtin-96:1.0614141.812345.11"},
      {"urn:epc:tag:sscc-96:0.0614141.0000000099", "urn:epc:tag:sscc-96:0.0614141.0000000099",
       "urn:epc:tag:sscc-96:0.0614141.0000000100"},
      {"urn:epc:tag:giai-96:0.0614141.500", "urn:epc:tag:giai-96:0.0614141.500", "urn:epc:tag:giai-96:0.0614141.501"},
  };
  for (const auto& c : cases) {
    auto station1 = MakeGs1Source(Gs1Job{true, c.first, true}, false);
    auto station2 = MakeGs1Source(Gs1Job{true, c.otherStation, true}, false);
    ASSERT_EQ(station1->Pool(), station2->Pool()) << c.first;
    ASSERT_TRUE(Take(*ledger, *station1)) << c.first;
    Result<ledger::Claim> claim = Take(*ledger, *station2);
    ASSERT_TRUE(claim) << claim.message().text;
    EXPECT_EQ(claim.value().value, c.expected);
  }
  // Another item numbers on its own.
  auto otherItem = MakeGs1Source(Gs1Job{true, "urn:epc:tag:sgtin-96:3.0614141.812346.10", true}, false);
  Result<ledger::Claim> claim = Take(*ledger, *otherItem);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim.value().value, "urn:epc:tag:sgtin-96:3.0614141.812346.10");
}

// Messages about a pool (a shared ledger away, a value outside the lease)
// name it as the operator set it up, never by the ledger's key.
TEST_F(LedgerTest, PoolsAreShownAsTheOperatorKnowsThem) {
  ParameterSet epcWord2 = HexCounter("00000001");
  epcWord2.bank = Bank::Epc;
  epcWord2.startWord = 2;
  const struct {
    std::unique_ptr<ValueSource> source;
    const char* shown;
  } cases[] = {
      {MakeCounterSource(HexCounter("00000001"), false), "den Zähler in Bank User ab Wort 0"},
      {MakeCounterSource(epcWord2, false), "den Zähler in Bank EPC ab Wort 2"},
      {MakeGs1Source(Gs1Job{true, "urn:epc:tag:sgtin-96:3.0614141.812345.10", true}, false),
       "die GS1-Seriennummern von sgtin-96 0614141.812345"},
      {MakeGs1Source(Gs1Job{true, "urn:epc:tag:sscc-96:0.0614141.0000000099", true}, false),
       "die GS1-Seriennummern von sscc-96 0614141"},
      {MakeListSource(HexCounter("00000001"), "/lists/lot 7.csv", 1, {"00000001", "00000002"}, false),
       "die Werteliste /lists/lot 7.csv"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.source->Pool().empty()) << c.shown;
    EXPECT_EQ(c.source->PoolShown(), c.shown);
    const std::string away = FormatString(msg::kSharedLedgerAway, {"db", "no answer", c.source->PoolShown()});
    EXPECT_EQ(away.find(c.source->Pool()), std::string::npos) << away;
  }
}

// Each list keeps its own position; lines added at the end continue it; a
// list whose used part changed is refused; the end stops it.
TEST_F(LedgerTest, EachListHasItsOwnPosition) {
  auto ledger = Open();
  ParameterSet ascii = HexCounter("");
  ascii.format = DataFormat::DataAscii;
  ascii.lengthBytes = 2;
  const auto list = [&](std::vector<std::string> values) {
    return MakeListSource(ascii, "/lists/x.csv", 1, std::move(values), false);
  };
  auto a = list({"A1", "A2", "A3"});
  auto b = list({"B1", "B2"});
  EXPECT_EQ(Take(*ledger, *a).value().value, "A1");
  EXPECT_EQ(Take(*ledger, *a).value().value, "A2");
  EXPECT_EQ(Take(*ledger, *b).value().value, "B1");
  auto aAgain = list({"A1", "A2", "A3", "A4"});
  EXPECT_EQ(Take(*ledger, *aAgain).value().value, "A3") << "list A goes on where it stood, B did not reset it";
  Result<ledger::Claim> a4 = Take(*ledger, *aAgain);
  ASSERT_TRUE(a4);
  Settle(*ledger, *aAgain, a4.value(), Outcome::kFailed);
  EXPECT_EQ(Take(*ledger, *aAgain).value().value, "A4") << "given back, it comes again";
  Result<ledger::Claim> end = Take(*ledger, *aAgain);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.message().id, msg::kValueListEnd);
  auto edited = list({"A1", "XX", "A3", "A4", "A5"});
  Result<ledger::Claim> changed = Take(*ledger, *edited);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.message().id, msg::kValueListChanged);
}

// Every line of a list is checked before the first tag, naming the line.
TEST_F(LedgerTest, AListIsCheckedWhole) {
  ParameterSet hex = HexCounter("");
  hex.autoIncrementHex = false;
  const struct {
    std::vector<std::string> lines;
    int messageId;  // 0: passes
    const char* names;
  } cases[] = {
      {{"00000001", "00000002"}, 0, ""},
      {{"00000001", "0000000002", "00000003"}, msg::kValueListBadLine, "2"},
      {{"00000001", "GG"}, msg::kValueListBadLine, "2"},
      {{"00000001", "00000002", "00000001"}, msg::kValueListDuplicate, "3"},
  };
  for (const auto& c : cases) {
    const Status checked = MakeListSource(hex, "lot.csv", 1, c.lines, false)->CheckAll();
    EXPECT_EQ(checked.message().id, c.messageId) << c.names << ": " << checked.message().text;
    if (c.messageId != 0) {
      EXPECT_NE(checked.message().text.find(c.names), std::string::npos) << checked.message().text;
    }
  }
}

// A claim left open by a program that ended is settled unknown once; one of
// a program that still runs is left alone.
TEST_F(LedgerTest, ClaimsOfEndedProgramsAreSettledOnce) {
  const std::string path = folder_.File("ledger.sqlite3");
  const pid_t child = ::fork();
  if (child == 0) {
    auto opened = SqliteLedger::Open(path);
    auto source = MakeCounterSource(HexCounter("00000010"), false);
    const bool taken = opened && Take(*opened.value(), *source);
    ::_exit(taken ? 0 : 1);  // ends with its claim open
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto ledger = Open();
  auto source = MakeCounterSource(HexCounter("00000020"), false);
  Result<ledger::Claim> mine = Take(*ledger, *source);  // open, and this program runs
  ASSERT_TRUE(mine);
  const auto settled = ledger->SettleAbandoned("left open: %s");
  ASSERT_TRUE(settled);
  ASSERT_EQ(settled.value().size(), 1u);
  EXPECT_EQ(settled.value()[0].value, "00000010");
  EXPECT_EQ(settled.value()[0].outcome, Outcome::kUnknown);
  EXPECT_EQ(settled.value()[0].message, "left open: 00000010");
  EXPECT_TRUE(ledger->SettleAbandoned("again").value().empty()) << "once";
  EXPECT_EQ(ledger->List({}).value().back().outcome, Outcome::kOpen) << "a running program's claim stays open";
  EXPECT_EQ(ledger->IntegrityCheck(), "ok");
}

// Two processes take 300 values each from one pool: every value once.
TEST_F(LedgerTest, TwoProcessesNeverTakeOneValue) {
  const std::string path = folder_.File("ledger.sqlite3");
  constexpr int kTakes = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      auto opened = SqliteLedger::Open(path);
      if (!opened) ::_exit(1);
      auto source = MakeCounterSource(HexCounter("00000001"), false);
      for (int i = 0; i < kTakes; ++i) {
        Result<ledger::Claim> claim = Take(*opened.value(), *source);
        if (!claim) ::_exit(2);
        ledger::Settlement written;
        written.outcome = Outcome::kWritten;
        if (!opened.value()->Settle(claim.value(), written)) ::_exit(3);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto ledger = Open();
  std::set<std::string> values;
  const Result<std::vector<ledger::Claim>> claims = ledger->List({});
  for (const ledger::Claim& claim : claims.value()) {
    EXPECT_TRUE(values.insert(claim.value).second) << claim.value << " twice";
  }
  EXPECT_EQ(values.size(), 2u * kTakes);
}

// Stations started together on a ledger nobody has made yet: every one of
// them opens it (the first makes it, the others wait for it).
TEST_F(LedgerTest, ProgramsOpeningANewLedgerTogetherAllGetIt) {
  constexpr int kRounds = 60;
  constexpr int kPrograms = 4;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = folder_.File("new-" + std::to_string(round) + ".sqlite3");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(go[1]);
        char start = 0;
        // All wait for one signal, so that they open at the same moment.
        if (::read(go[0], &start, 1) != 0) ::_exit(4);
        ::_exit(SqliteLedger::Open(path) ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kRounds * kPrograms << " openings";
}

// The journal's records: settled claims not known to be in it, in the order
// they were settled, until they are marked.
TEST_F(LedgerTest, UnjournaledClaimsInSettleOrder) {
  auto ledger = Open();
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  std::vector<ledger::Claim> claims;
  for (int i = 0; i < 3; ++i) {
    Result<ledger::Claim> claim = Take(*ledger, *source, false, "/j.csv");
    ASSERT_TRUE(claim);
    claims.push_back(claim.value());
  }
  Settle(*ledger, *source, claims[2], Outcome::kWritten);
  Settle(*ledger, *source, claims[0], Outcome::kUnknown);
  const auto unjournaled = ledger->Unjournaled("/j.csv");
  ASSERT_TRUE(unjournaled);
  ASSERT_EQ(unjournaled.value().size(), 2u) << "the open claim is not settled yet";
  EXPECT_EQ(unjournaled.value()[0].value, "00000003");
  EXPECT_EQ(unjournaled.value()[1].value, "00000001");
  ledger->MarkJournaled({claims[2].id});
  Settle(*ledger, *source, claims[1], Outcome::kWritten);  // carries the mark
  const auto rest = ledger->Unjournaled("/j.csv");
  ASSERT_EQ(rest.value().size(), 2u);
  EXPECT_EQ(rest.value()[0].value, "00000001");
  EXPECT_EQ(rest.value()[1].value, "00000002");
}

// A claim is on disk before it is handed out; the tag's outcome rides on the
// next claim's flush, so a tag costs one flush of the write-ahead log.
TEST_F(LedgerTest, AClaimIsFlushedBeforeItIsHandedOutAndATagCostsOneFlush) {
  auto ledger = Open();
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  const std::string log = "ledger.sqlite3-wal";
  for (int tag = 0; tag < 3; ++tag) {
    const int before = testing::FlushesOf(log);
    Result<ledger::Claim> claim = Take(*ledger, *source);
    ASSERT_TRUE(claim) << claim.message().text;
    EXPECT_EQ(testing::FlushesOf(log), before + 1) << "tag " << tag;
    Settle(*ledger, *source, claim.value(), Outcome::kWritten);
    EXPECT_EQ(testing::FlushesOf(log), before + 1) << "tag " << tag;
  }
}

// A claim made ahead of its tag is flushed on the ledger's own thread and on
// disk once Durable returns; its tag is recorded before the write. One no tag
// came for goes back without a trace, unless another program took a later
// value meanwhile: then it stays for its record as failed.
TEST_F(LedgerTest, AClaimMadeAheadIsDurableLaterAndCanBeWithdrawn) {
  auto ledger = Open();
  auto other = Open();
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  const std::string log = "ledger.sqlite3-wal";
  const int before = testing::FlushesOf(log);
  Result<ledger::Claim> ahead = Take(*ledger, *source, false, "", true);
  ASSERT_TRUE(ahead) << ahead.message().text;
  ASSERT_TRUE(ledger->Durable());
  EXPECT_EQ(testing::FlushesOf(log), before + 1);
  ASSERT_TRUE(ledger->Locate(ahead.value(), "E2801160", "3000AA"));
  EXPECT_EQ(other->List({}).value().at(0).tid, "E2801160") << "another program sees where it went";
  EXPECT_EQ(other->List({}).value().at(0).epcBefore, "3000AA");
  Settle(*ledger, *source, ahead.value(), Outcome::kWritten);

  // Withdrawn: no record, and the value is the next again.
  Result<ledger::Claim> unused = Take(*ledger, *source, false, "", true);
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused.value().value, "00000002");
  ASSERT_TRUE(ledger->Durable());
  EXPECT_EQ(ledger->Withdraw(unused.value()).value(), true);
  source->GivenBack({unused.value().value, unused.value().bytes, {}});
  EXPECT_EQ(ledger->List({}).value().size(), 1u);
  EXPECT_EQ(ledger->Position(source->Pool()).value(), std::optional<std::string>("00000002"));

  // Another program went on after it: it cannot be the next again.
  Result<ledger::Claim> passed = Take(*ledger, *source, false, "", true);
  ASSERT_TRUE(passed);
  auto second = MakeCounterSource(HexCounter("00000001"), false);
  Result<ledger::Claim> later = Take(*other, *second);
  ASSERT_TRUE(later);
  EXPECT_EQ(later.value().value, "00000003");
  EXPECT_EQ(ledger->Withdraw(passed.value()).value(), false);
  EXPECT_EQ(ledger->List({}).value().at(1).outcome, Outcome::kOpen) << "left for the caller to settle";
  EXPECT_EQ(ledger->Position(source->Pool()).value(), std::optional<std::string>("00000004"));
  EXPECT_EQ(ledger->IntegrityCheck(), "ok");
}

// A tag's outcome and the next tag's claim go in one commit; a refused claim
// leaves the outcome recorded and nothing of itself.
TEST_F(LedgerTest, AnOutcomeAndTheNextClaimGoInOneCommit) {
  auto ledger = Open();
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  const auto request = [&](ValueSource& from, std::optional<ledger::Plan>& planned) {
    ledger::ClaimRequest next;
    next.station = "S1";
    next.bank = 3;
    next.pool = from.Pool();
    next.plan = [&from, &planned](const std::optional<std::string>& position) {
      Result<ledger::Plan> plan = from.PlanFrom(position);
      if (plan) planned = plan.value();
      return plan;
    };
    return next;
  };
  Result<ledger::Claim> first = Take(*ledger, *source);
  ASSERT_TRUE(first);
  const std::string log = "ledger.sqlite3-wal";
  const int flushes = testing::FlushesOf(log);
  ledger::Settlement written;
  written.outcome = Outcome::kWritten;
  std::optional<ledger::Plan> planned;
  std::optional<Result<ledger::Claim>> taken;
  ASSERT_TRUE(ledger->SettleAndTake(first.value(), written, request(*source, planned), taken));
  EXPECT_EQ(testing::FlushesOf(log), flushes + 1) << "one durable commit for both";
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(taken->value().value, "00000002");
  source->Claimed(*planned);

  // The next value's bytes are on a tag already (typed on purpose, behind the ledger).
  auto typed = MakeCounterSource(HexCounter("00000001"), true);
  std::optional<ledger::Plan> typedPlan;
  ledger::Claim second = taken->value();
  ASSERT_TRUE(ledger->SettleAndTake(second, written, request(*typed, typedPlan), taken));
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);
  EXPECT_EQ(taken->message().id, msg::kLedgerBytesUsed);
  const std::vector<ledger::Claim> claims = ledger->List({}).value();
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[1].outcome, Outcome::kWritten);
  EXPECT_EQ(ledger->Position(source->Pool()).value(), std::optional<std::string>("00000003"));
}

// The indexes of settled claims once took every claim in; a ledger made
// then gets the present ones when it is opened, and reads as before.
TEST_F(LedgerTest, ALedgerWithTheFormerIndexesGetsThePresentOnes) {
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  const auto takeAndSettle = [&](SqliteLedger& ledger, Outcome outcome) {
    Result<ledger::Claim> claim = Take(ledger, *source, false, "/j.csv");
    ASSERT_TRUE(claim) << claim.message().text;
    Settle(ledger, *source, claim.value(), outcome);
  };
  takeAndSettle(*Open(), Outcome::kWritten);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.File("ledger.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX settled_to_journal; DROP INDEX settled_in_order; DROP INDEX settled_to_share;"
                         "CREATE INDEX claims_to_journal ON claims(journal, settle_order) WHERE journaled = 0;"
                         "CREATE INDEX claims_by_settle_order ON claims(settle_order);"
                         "CREATE INDEX claims_to_share ON claims(settle_order) WHERE shared = 0;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  auto ledger = Open();
  takeAndSettle(*ledger, Outcome::kUnknown);
  const auto unjournaled = ledger->Unjournaled("/j.csv");
  ASSERT_TRUE(unjournaled);
  ASSERT_EQ(unjournaled.value().size(), 2u);
  EXPECT_EQ(unjournaled.value()[0].value, "00000001");
  EXPECT_EQ(unjournaled.value()[1].value, "00000002");
  EXPECT_EQ(ledger->IntegrityCheck(), "ok");

  ASSERT_EQ(sqlite3_open(folder_.File("ledger.sqlite3").c_str(), &db), SQLITE_OK);
  std::set<std::string> indexes;
  sqlite3_exec(
      db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'claims'",
      [](void* out, int, char** values, char**) {
        static_cast<std::set<std::string>*>(out)->insert(values[0]);
        return 0;
      },
      &indexes, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(indexes, (std::set<std::string>{"claims_by_bytes", "claims_open", "settled_in_order", "settled_to_journal",
                                            "settled_to_share"}));
}

// A file that is no ledger, or one of a newer program, is refused by name.
TEST_F(LedgerTest, AFileThatIsNoLedgerIsRefused) {
  const std::string path = folder_.File("not-a-ledger");
  std::ofstream(path) << "this is text, not a database\n";
  Result<std::unique_ptr<SqliteLedger>> opened = SqliteLedger::Open(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.message().id, msg::kLedgerFailed);
  EXPECT_NE(opened.message().text.find(path), std::string::npos);
}

// The shared ledger as far as leases go: one position per pool, blocks of
// `size` values, or no answer at all.
class FakeKeeper final : public ledger::LeaseKeeper {
 public:
  explicit FakeKeeper(int size) : size_(size) {}
  Result<ledger::Lease> TakeLease(const std::string&, const std::string& pool, const std::optional<std::string>& local,
                                  const std::optional<std::string>&, const ledger::PlanFunction& plan,
                                  const std::string& shown) override {
    if (away) return Result<ledger::Lease>::Failure(Message{msg::kSharedLedgerAway, "away", 0});
    ++leases;
    const auto found = positions.find(pool);
    Result<ledger::Lease> lease =
        ledger::PlanLease(found != positions.end() ? std::optional(found->second) : local, size_, plan, shown);
    if (lease) positions[pool] = lease.value().end;
    return lease;
  }
  std::optional<Message> UsedBefore(int, int, const Bytes&) override { return std::nullopt; }

  bool away = false;
  int leases = 0;
  std::map<std::string, std::string> positions;

 private:
  int size_;
};

// Values come from the blocks the keeper hands out, a new one when a block is
// used up; a value given back comes again from the same block; two stations
// on one keeper never get one value.
TEST_F(LedgerTest, LeasedValuesComeFromDisjointBlocks) {
  FakeKeeper keeper(3);
  auto ledger = Open();
  Result<std::unique_ptr<SqliteLedger>> otherOpened = SqliteLedger::Open(folder_.File("other.sqlite3"));
  ASSERT_TRUE(otherOpened);
  auto other = std::move(otherOpened).value();
  ledger->SetLeaseKeeper(&keeper);
  other->SetLeaseKeeper(&keeper);
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  auto otherSource = MakeCounterSource(HexCounter("00000001"), false);

  std::set<std::string> taken;
  for (int i = 0; i < 7; ++i) {
    for (auto [into, from] : {std::pair{ledger.get(), source.get()}, std::pair{other.get(), otherSource.get()}}) {
      Result<ledger::Claim> claim = Take(*into, *from);
      ASSERT_TRUE(claim) << claim.message().text;
      EXPECT_TRUE(taken.insert(claim.value().value).second) << claim.value().value << " twice";
      if (i == 6 && into == ledger.get()) {
        // Given back: the same value again, from the same block.
        const int before = keeper.leases;
        Settle(*into, *from, claim.value(), Outcome::kFailed);
        Result<ledger::Claim> again = Take(*into, *from);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.value().value, claim.value().value);
        EXPECT_EQ(keeper.leases, before);
      }
    }
  }
  EXPECT_EQ(keeper.leases, 6);  // three blocks each
  EXPECT_EQ(keeper.positions[source->Pool()], "00000013");
}

// A used-up lease and a keeper that does not answer refuse the claim, and
// nothing is recorded; claims made under a keeper wait to be sent, in the
// order they were settled, until they are marked sent.
TEST_F(LedgerTest, AUsedUpLeaseWithoutAnAnswerRefusesAndSettledClaimsWaitInOrder) {
  FakeKeeper keeper(2);
  auto ledger = Open();
  auto plain = MakeCounterSource(HexCounter("00000100"), false);
  Result<ledger::Claim> before = Take(*ledger, *plain);  // made without a keeper: never sent
  ASSERT_TRUE(before);
  Settle(*ledger, *plain, before.value(), Outcome::kWritten);
  ledger->SetLeaseKeeper(&keeper);
  auto source = MakeCounterSource(HexCounter("00000001"), false);
  Result<ledger::Claim> a = Take(*ledger, *source);
  Result<ledger::Claim> b = Take(*ledger, *source);
  ASSERT_TRUE(a && b);
  keeper.away = true;
  Result<ledger::Claim> c = Take(*ledger, *source);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.message().id, msg::kSharedLedgerAway);
  EXPECT_EQ(ledger->List({}).value().size(), 3u);

  EXPECT_TRUE(ledger->Unshared(10).value().empty()) << "open claims wait";
  Settle(*ledger, *source, b.value(), Outcome::kWritten);
  Settle(*ledger, *source, a.value(), Outcome::kUnknown);
  const std::vector<ledger::Claim> waiting = ledger->Unshared(10).value();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].id, b.value().id);
  EXPECT_EQ(waiting[1].id, a.value().id);
  ASSERT_TRUE(ledger->MarkShared({waiting[0].id}));
  ASSERT_EQ(ledger->Unshared(10).value().size(), 1u);
  EXPECT_EQ(ledger->Unshared(10).value()[0].id, a.value().id);
}

TEST(SharedLedgerUri, PasswordsAreNeverShown) {
  const struct {
    std::string uri;
    std::string shown;
  } cases[] = {
      {"postgresql://line:s3cret@db.plant/serials", "postgresql://line@db.plant/serials"},
      {"postgres://line:a@b@db/serials?sslmode=require", "postgres://line@db/serials?sslmode=require"},
      {"postgresql://line@db/serials", "postgresql://line@db/serials"},
      {"postgresql:///serials?host=/run/pg&password=s3cret", "postgresql:///serials?host=/run/pg"},
      {"postgresql:///serials?password=s3cret&user=line", "postgresql:///serials?user=line"},
      {"postgresql:///serials?user=line&password=s3cret&sslmode=require",
       "postgresql:///serials?user=line&sslmode=require"},
      {"postgresql://db:5433/serials", "postgresql://db:5433/serials"},
  };
  for (const auto& c : cases) EXPECT_EQ(ledger::WithoutPassword(c.uri), c.shown) << c.uri;
  EXPECT_TRUE(ledger::IsSharedLedgerUri("postgresql://db/x"));
  EXPECT_FALSE(ledger::IsSharedLedgerUri("/var/lib/postgresql://x"));
}

// A URI libpq cannot read is refused when the ledger is opened (waiting for
// it would never end), and libpq's texts, which quote it, never show its
// password.
TEST(SharedLedgerUri, AnUnreadableUriIsRefusedWithoutItsPassword) {
  const std::string unreadable[] = {"postgresql://line:s3cret@[db/serials", "postgresql://line:s3cret@db/serials?x",
                                    "postgresql://line:s3cret@db/serials?bogus=1"};
  for (const std::string& uri : unreadable) {
    const std::optional<std::string> why = ledger::UnreadableUri(uri);
    ASSERT_TRUE(why) << uri;
    EXPECT_EQ(why->find("s3cret"), std::string::npos) << *why;
    const Result<std::unique_ptr<ledger::Ledger>> opened = ledger::OpenLedger(uri);
    ASSERT_FALSE(opened) << uri;
    EXPECT_EQ(opened.message().id, msg::kLedgerFailed);
    EXPECT_EQ(opened.message().text.find("s3cret"), std::string::npos) << opened.message().text;
    ledger::PgLedger direct(uri, 1);
    const Result<std::vector<ledger::PoolState>> pools = direct.Pools();
    ASSERT_FALSE(pools) << uri;
    EXPECT_EQ(pools.message().text.find("s3cret"), std::string::npos) << pools.message().text;
  }
  EXPECT_FALSE(ledger::UnreadableUri("postgresql://line:s3cret@db/serials?sslmode=require"));
  EXPECT_FALSE(ledger::UnreadableUri("postgresql:///serials?host=/run/postgresql"));
}

// The settings field shows the stored ledger without its password; left as
// shown it keeps the password, edited it is what was typed.
TEST(LedgerSetting, TheFieldNeverShowsThePasswordAndKeepsIt) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* edited;
    const char* kept;
  };
  const Case cases[] = {
      {"postgresql://line:s3cret@db/serials", "postgresql://line@db/serials", "postgresql://line@db/serials",
       "postgresql://line:s3cret@db/serials"},
      {"postgresql://line:s3cret@db/serials", "postgresql://line@db/serials", "  postgresql://line@db/serials\t",
       "postgresql://line:s3cret@db/serials"},
      {"postgresql://line:s3cret@db/serials", "postgresql://line@db/serials", "postgresql://line@db2/serials",
       "postgresql://line@db2/serials"},
      {"postgresql://line:s3cret@db/serials", "postgresql://line@db/serials", "", ""},
      {"", "", "postgresql://line:neu@db/serials", "postgresql://line:neu@db/serials"},
      {"/var/lib/line3/ledger.sqlite3", "/var/lib/line3/ledger.sqlite3", " /var/lib/line3/ledger.sqlite3 ",
       "/var/lib/line3/ledger.sqlite3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LedgerShown(c.stored), c.shown) << c.stored;
    EXPECT_EQ(LedgerAfterEdit(c.stored, c.edited), c.kept) << c.stored << " / " << c.edited;
  }
}

}  // namespace
}  // namespace stampwise
