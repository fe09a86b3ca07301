// The lab store against a real PostgreSQL server (scripts/lab-server.sh, which CTest starts before
// these tests and stops after). qelmora-cli runs as child processes; psql and pg_dump read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "store/lab_store_linux.h"
#include "app/globals.h"
#include "store/outbox_linux.h"
#include "store/store.h"
#include "tests/report/quality_synthetic.h"
#include "tests/support/scripted_view.h"
#include "tests/support/shell_command.h"
#include "tests/support/test_support.h"

namespace {

const std::vector<std::string> kValues = {"1.5E-07", "0.0152", "0.0041", "0.81", "0.78", "0.023",
                                          "12.4",    "0.91",   "0.10",   "356",  "0.65"};

// kValues with L0 and R0 as given.
std::vector<std::string> Tagged(const std::string& l0, const std::string& r0 = "0.0152") {
  std::vector<std::string> values = kValues;
  values[0] = l0;
  values[1] = r0;
  return values;
}

// The fixture's server (its top directory), or empty outside CTest.
std::string ServerDir(const char* file = QELMORA_LAB_SERVER_FILE) {
  std::ifstream in(file);
  std::string dir;
  std::getline(in, dir);
  return dir;
}

class LabStore : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server = ServerDir();
    if (m_server.empty()) GTEST_SKIP() << "no lab server: these tests run through ctest, which starts one";
    m_db = "t_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::transform(m_db.begin(), m_db.end(), m_db.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    Psql("DROP DATABASE IF EXISTS " + m_db, "postgres", "postgres");
    Psql("CREATE DATABASE " + m_db, "postgres", "postgres");
    for (const char* role : {"alice", "bob", "reader"}) {
      Psql(std::string("DO $$BEGIN CREATE ROLE ") + role + " LOGIN; EXCEPTION WHEN duplicate_object THEN END$$");
    }
  }

  std::string Location(const std::string& user = "postgres") const {
    return "postgresql:///" + m_db + "?host=" + m_server + "/sock&user=" + user + m_options;
  }

  // psql's unaligned output of one statement; a failure gives its message.
  std::string Psql(const std::string& sql, const std::string& user = "postgres", const std::string& db = {}) {
    qtest::RunOptions options;
    options.mergeErrors = true;
    options.env = {{"PGOPTIONS", "-c search_path=qelmora,public"}};
    qtest::Child child = qtest::Start({"psql", "-X", "-A", "-t", "-q", "-h", m_server + "/sock", "-U", user, "-d",
                                       db.empty() ? m_db : db, "-c", sql},
                                      options);
    return qtest::Finish(child).out;
  }

  qtest::RunResult Cli(const std::vector<std::string>& args, const std::string& user = "alice", bool nobody = false) {
    std::vector<std::string> argv = {QELMORA_CLI, "--store", Location(user)};
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::RunOptions options;
    options.unprivileged = nobody;
    options.env = {{"XDG_CONFIG_HOME", m_home.Dir()}, {"HOME", m_home.Dir()}, {"LC_ALL", "C.UTF-8"}};
    qtest::Child child = qtest::Start(argv, options);
    return qtest::Finish(child);
  }

  // The test's database on a private server (its top directory), with init-store's table.
  bool UsePrivate(const std::string& top) {
    m_server = top;
    Psql("CREATE DATABASE " + m_db, "postgres", "postgres");
    return Cli({"init-store"}, "postgres").status == 0;
  }

  std::string Model(const std::string& name, std::vector<std::string> values = kValues) {
    const auto path = m_home.Path() / name;
    qtest::WriteFileBytes(path, qtest::ModelText(values));
    ::chmod(m_home.Path().c_str(), 0755);
    return path.string();
  }

  std::string m_server, m_db, m_options;
  qtest::TempDir m_home;
};

TEST_F(LabStore, InitStoreOnceThenUnchangedAndEveryOtherSchemaRefused) {
  const struct {
    const char* change;  // made to init-store's table before it is opened again
    const char* fact;    // what the refusal names
  } cases[] = {
      {"", ""},
      {"ALTER TABLE table1 DISABLE TRIGGER table1_keep", "触发器"},
      {"ALTER TABLE table1 SET UNLOGGED", "表的种类"},
      {"ALTER FUNCTION table1_keep() OWNER TO alice", "触发器"},
      {"ALTER SCHEMA qelmora OWNER TO alice", "模式"},
      {"GRANT CREATE ON SCHEMA qelmora TO qelmora_member", "模式"},
      {"GRANT INSERT ON table1 TO qelmora_member", "权限"},
      {"GRANT INSERT (imported_at) ON table1 TO qelmora_member", "列"},
      {"ALTER TABLE table1 ADD COLUMN note text", "列"},
      {"CREATE RULE quiet AS ON INSERT TO table1 DO INSTEAD NOTHING", "表的种类"},
      {"GRANT UPDATE ON table1 TO PUBLIC", "权限"},
      {"CREATE OR REPLACE FUNCTION table1_stamp() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
       "触发器"},
      {"DROP INDEX table1_current", "索引"},
      {"ALTER TABLE table1 ADD CHECK (source <> '')", "表的种类"},
      {"DROP TABLE table1; CREATE TABLE table1 (id int)", "列"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    SetUp();
    const auto made = Cli({"init-store"}, "postgres");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("已在实验室数据库"), std::string::npos) << made.err;
    Psql("GRANT qelmora_member TO alice");
    Psql(c.change);
    const auto Schema = [&] {
      return qtest::Run({"pg_dump", "-s", "--restrict-key=qelmora", "-h", m_server + "/sock", "-U", "postgres", m_db}, {});
    };
    const qtest::RunResult schema = Schema();
    const auto again = Cli({"init-store"}, "postgres");
    const auto opened = Cli({"history"});
    ASSERT_EQ(schema.status, 0) << schema.err;
    EXPECT_EQ(Schema().out, schema.out);
    if (*c.fact == '\0') {
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_NE(again.err.find("未做任何改动"), std::string::npos) << again.err;
      EXPECT_EQ(opened.status, 0) << opened.err;
      continue;
    }
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(std::string("（") + c.fact + "与 init-store 建立的不同）"), std::string::npos) << again.err;
    EXPECT_EQ(opened.status, 1);
    EXPECT_NE(opened.err.find(std::string("（") + c.fact + "不同）"), std::string::npos) << opened.err;
    EXPECT_EQ(opened.out, "");
  }
}

TEST_F(LabStore, ImportReportHandoffAndHistoryThroughTheServerAndWhatIsRefused) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  Psql("GRANT USAGE ON SCHEMA qelmora TO reader; GRANT SELECT ON table1 TO reader");
  const std::string model = Model("cell.mdl");
  const auto imported = Cli({"import", model});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Psql("SELECT \"L0\", \"CPE3-P\", source, imported_by, workstation, now() - imported_at < '1 min' FROM table1"),
            "1.5E-07|0.65|" + model + "|alice|" + WorkstationName() + "|t\n");

  const auto report = Cli({"report", "--csv"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("1.5E-07,0.0152,0.0041"), std::string::npos) << report.out;
  const auto handoff = Cli({"handoff", "--no-launch"});
  EXPECT_EQ(handoff.status, 0) << handoff.err;
  const auto history = Cli({"history"});
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find(",imported_by,workstation,data_file,"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find(model + ",alice," + WorkstationName() + ",,,"), std::string::npos) << history.out;
  const std::string book = m_home.Dir() + "history.xlsx";
  ASSERT_EQ(Cli({"history", "--xlsx", book}).status, 0);
  const char* lastTwo = "import openpyxl, sys; s = openpyxl.load_workbook(sys.argv[1])['参数历史']\n"
                        "h = [c.value for c in s[2]]; i = h.index('imported_by')\n"
                        "print(h[i:i + 2], [c.value for c in s[3]][i:i + 2])";
  EXPECT_EQ(qtest::Run({"/usr/bin/python3", "-c", lastTwo, book}, {}).out,
            "['imported_by', 'workstation'] ['alice', '" + WorkstationName() + "']\n");

  // A member that may only read, and changes by anyone, the owner included.
  const auto refused = Cli({"import", model}, "reader");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("数据库角色 reader 在实验室数据库"), std::string::npos) << refused.err;
  for (const char* user : {"alice", "postgres"}) {
    for (const char* change : {"UPDATE table1 SET \"L0\" = '0'", "DELETE FROM table1", "TRUNCATE table1",
                               "SET session_replication_role = replica; DELETE FROM table1"}) {
      EXPECT_NE(Psql(change, user).find("ERROR:"), std::string::npos) << user << ": " << change;
    }
  }
  EXPECT_EQ(Psql("SELECT count(*), min(\"L0\") FROM table1"), "1|1.5E-07\n");

  // A server that is not there: named, with libpq's reason; nothing saved.
  const auto away =
      qtest::Run({QELMORA_CLI, "--store", "postgresql:///lab?host=/nonexistent", "import", "--no-outbox", model}, {});
  EXPECT_EQ(away.status, 1);
  EXPECT_NE(away.err.find("无法连接实验室数据库 /nonexistent/lab：connection to server on socket"), std::string::npos)
      << away.err;
  EXPECT_NE(away.err.find("failed: No such file or directory\nIs the server running"), std::string::npos) << away.err;
  // The password stays with libpq; a location that carries one is refused before any connection.
  const auto withPassword = qtest::Run({QELMORA_CLI, "--store", "postgresql://alice:secret@localhost/lab", "history"}, {});
  EXPECT_EQ(withPassword.status, 1);
  EXPECT_EQ(withPassword.err.find("secret"), std::string::npos) << withPassword.err;
}

TEST_F(LabStore, TwoWorkstationsEachSeeTheirOwnCurrentSet) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  std::vector<std::string> mine = kValues, theirs = kValues;
  mine[0] = "1";
  theirs[0] = "2";
  ASSERT_EQ(Cli({"import", Model("mine.mdl", mine)}).status, 0);
  ASSERT_EQ(Cli({"import", Model("theirs.mdl", theirs)}, "alice", true).status, 0);
  for (const auto& [nobody, l0] : {std::pair{false, "1,"}, std::pair{true, "2,"}}) {
    const std::string report = Cli({"report", "--csv"}, "alice", nobody).out;
    EXPECT_EQ(report.substr(report.find("\r\n") + 2, 2), l0) << report;
  }
  EXPECT_EQ(Psql("SELECT string_agg(\"L0\" || ' ' || split_part(workstation, '@', 1), ',' ORDER BY id) FROM table1"),
            "1 root,2 nobody\n");
  // history's lab filters give the rows the server gives for the same question (L0 of each, in order).
  std::string station = Psql("SELECT workstation FROM table1 WHERE \"L0\" = '2'");
  station.pop_back();
  const std::pair<std::vector<std::string>, std::string> filters[] = {
      {{"--workstation", station}, "workstation = '" + station + "'"}, {{"--by", "alice"}, "imported_by = 'alice'"},
      {{"--by", "bob", "--workstation", station}, "false"}};
  for (const auto& [args, where] : filters) {
    std::vector<std::string> command = {"history"};
    command.insert(command.end(), args.begin(), args.end());
    std::istringstream csv(Cli(command).out);
    std::string line, l0s;
    for (std::getline(csv, line); std::getline(csv, line);) l0s += (l0s.empty() ? "" : ",") + line.substr(0, line.find(','));
    EXPECT_EQ(l0s + "\n", Psql("SELECT coalesce(string_agg(\"L0\", ',' ORDER BY id), '') FROM table1 WHERE " + where)) << where;
  }
}

TEST_F(LabStore, EightProcessesOfFiftyImportsGiveFourHundredRowsEachInItsOrder) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  std::vector<qtest::Child> children;
  for (int p = 0; p < 8; ++p) {
    std::vector<std::string> argv = {QELMORA_CLI, "--store", Location("alice"), "import"};
    for (int i = 0; i < 50; ++i) {
      std::vector<std::string> values = kValues;
      values[0] = std::to_string(p);
      values[1] = std::to_string(i);
      argv.push_back(Model(std::to_string(p) + "-" + std::to_string(i) + ".mdl", values));
    }
    children.push_back(qtest::Start(argv));
  }
  for (auto& child : children) EXPECT_EQ(qtest::Finish(child).status, 0);
  std::istringstream rows(Psql("SELECT \"L0\", \"R0\" FROM table1 ORDER BY id"));
  std::map<std::string, std::vector<int>> byProcess;
  std::string line;
  long count = 0;
  for (; std::getline(rows, line); ++count) {
    byProcess[line.substr(0, line.find('|'))].push_back(std::stoi(line.substr(line.find('|') + 1)));
  }
  EXPECT_EQ(count, 400);
  ASSERT_EQ(byProcess.size(), 8u);
  std::vector<int> inOrder(50);
  for (int i = 0; i < 50; ++i) inOrder[static_cast<std::size_t>(i)] = i;
  for (const auto& [process, imports] : byProcess) EXPECT_EQ(imports, inOrder) << "process " << process;
}

TEST_F(LabStore, AServerStoppedAtOnceLeavesNoPartialRowAndSaysSo) {
  const std::string stateFile = m_home.Dir() + "server";
  // A server of its own, stopped however the test ends.
  struct Down {
    std::string file;
    ~Down() { qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "down", file}, {}); }
  } down{stateFile};
  ASSERT_EQ(qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "up", stateFile}, {}).status, 0);
  m_server = ServerDir(stateFile.c_str());
  Psql("CREATE DATABASE " + m_db, "postgres", "postgres");
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  std::vector<std::string> argv = {QELMORA_CLI, "--store", Location(), "import", "--no-outbox", "--again"};
  for (int i = 0; i < 4000; ++i) argv.push_back(Model("m.mdl"));
  std::vector<qtest::Child> children;
  qtest::RunOptions options;
  options.env = {{"HOME", m_home.Dir()}};
  for (int p = 0; p < 4; ++p) children.push_back(qtest::Start(argv, options));
  ::usleep(700 * 1000);
  ASSERT_EQ(qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "halt", m_server}, {}).status, 0);
  long saved = 0;
  for (auto& child : children) {
    const qtest::RunResult result = qtest::Finish(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("连接中断"), std::string::npos) << result.err.substr(0, 400);
    for (std::size_t at = 0; (at = result.err.find("插入成功!", at)) != std::string::npos; ++at) ++saved;
  }
  ASSERT_EQ(qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "resume", m_server}, {}).status, 0);
  std::string where = "false";
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    where += std::string(" OR \"") + kParameterColumns[i] + "\" IS DISTINCT FROM '" + kValues[i] + "'";
  }
  const std::string counts = Psql("SELECT count(*), count(*) FILTER (WHERE " + where + ") FROM table1");
  const long rows = std::stol(counts);
  EXPECT_GT(saved, 0);
  EXPECT_GE(rows, saved);  // a row the server committed as it stopped may not have been confirmed
  EXPECT_LE(rows, saved + 4);
  EXPECT_EQ(counts.substr(counts.find('|')), "|0\n");
}

TEST_F(LabStore, CopyHistoryCopiesTheLocalRowsOnceWithTheirTimeAndSource) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  qtest::TempDir local;
  const auto Local = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {QELMORA_CLI, "--store", local.Dir()});
    return qtest::Run(args, {});
  };
  ASSERT_EQ(Local({"init-store"}).status, 0);
  ASSERT_EQ(Local({"import", Model("a.mdl"), Model("b.mdl")}).status, 0);
  std::string expected;  // time and source of each local row, as psql prints them
  std::istringstream rows(Local({"history"}).out);
  std::string line;
  std::getline(rows, line);
  while (std::getline(rows, line)) {
    // The time and the source follow the eleven values (no value here holds a comma).
    std::size_t time = 0;
    for (std::size_t i = 0; i < kParameterCount; ++i) time = line.find(',', time) + 1;
    const auto source = line.find(',', time);
    expected += line.substr(time, source - time) + "|" + line.substr(source + 1, line.find(',', source + 1) - source - 1) + "\n";
  }
  // A row is known by its content: the folder written another way, or through a link, brings nothing
  // again; a backup restored and two new imports bring exactly those two.
  std::filesystem::create_directory_symlink(local.Path(), m_home.Path() / "link");
  ASSERT_EQ(Local({"backup", m_home.Dir() + "backup.mdb"}).status, 0);
  // The folder, what is said, and whether the backup was put back and two files imported first.
  const std::tuple<std::string, const char*, bool> copies[] = {{local.Dir(), "复制 2 行（0 行此前已复制过）", false}, {local.Dir(), "复制 0 行（2 行", false},
                {local.Dir() + ".//", "复制 0 行（2 行", false}, {m_home.Dir() + "link", "复制 0 行（2 行", false},
                {local.Dir(), "复制 2 行（2 行此前已复制过）", true}};
  for (const auto& [dir, said, restored] : copies) {
    if (restored) {
      for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(local.Path() / ("dravo.mdb" + std::string(end)));
      std::filesystem::rename(m_home.Path() / "backup.mdb", local.Path() / "dravo.mdb");
      ASSERT_EQ(Local({"import", Model("c.mdl"), Model("d.mdl")}).status, 0);
    }
    const auto copied = Cli({"copy-history", dir});
    EXPECT_NE(copied.err.find(said), std::string::npos) << dir << ": " << copied.err;
  }
  EXPECT_EQ(Psql("SELECT to_char(recorded_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), source FROM table1 "
                 "WHERE workstation = '" + WorkstationName() + "' AND copied_from LIKE 'copy:%' ORDER BY id LIMIT 2"),
            expected);
  // A path that is no UTF-8 is refused by name, imported or copied, and nothing more is saved.
  const std::string model = Model("\xff.mdl");
  ASSERT_EQ(Local({"import", model}).status, 0);
  for (const auto& [command, argument, said] : {std::tuple{"import", model, "模型文件的路径 不是 UTF-8 文本"},
                                                std::tuple{"copy-history", local.Dir(), "本地第 5 行的 source 不是 UTF-8"}}) {
    const auto refused = Cli({command, argument});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Psql("SELECT count(*) FROM table1"), "4\n");
}

// The dialog opens the store qelmora.conf names (the file may begin with a byte-order mark); one
// that cannot be reached, or a named pipe as the file, is told as a store that did not open, and the
// dialog comes up all the same.
TEST_F(LabStore, TheDialogOpensTheConfiguredStoreOrSaysWhyNot) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  qtest::TestPlatform platform;
  platform.systemDirectory = m_home.Dir();
  platform.moduleFileName = m_home.Dir() + "qelmora";
  qtest::ScopedEnv config("XDG_CONFIG_HOME", m_home.Dir());
  std::filesystem::create_directories(m_home.Path() / "qelmora");
  const auto conf = m_home.Path() / "qelmora" / "qelmora.conf";
  for (const auto& [location, said] : {std::pair{Location(), std::string()},
                                       std::pair{std::string("service=nowhere"), std::string("nowhere")},
                                       std::pair{std::string(), std::string("它不是普通文件")}}) {
    if (location.empty()) std::filesystem::remove(conf), ::mkfifo(conf.c_str(), 0600);
    else qtest::WriteFileBytes(conf, "\xEF\xBB\xBF# the lab\nstore = " + location + "\n");
    qtest::ScriptedMessageBoxes boxes;
    qtest::ScriptedView view(boxes);
    MainDialog dialog(view);
    AfxSetMessageBoxes(&view);
    EXPECT_TRUE(dialog.OnInitDialog());
    AfxSetMessageBoxes(&boxes);
    if (said.empty()) {
      EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
      EXPECT_EQ(TheParameterStore().Name(), m_server + "/sock/" + m_db);
    } else {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0].rfind("连接数据库失败!\r\n错误信息：", 0), 0u) << boxes.Texts()[0];
      EXPECT_NE(boxes.Texts()[0].find(said), std::string::npos) << boxes.Texts()[0];
    }
    CloseParameterStore();
  }
}

// Where members may create in public and bob may create schemas, nothing bob made runs as the one
// who opens the store (a better match than pg_catalog's), and no location sends alice's imports to
// bob's table.
TEST_F(LabStore, AMembersFunctionsOperatorsAndSchemasNeitherRunNorReceiveImports) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice, bob; GRANT CREATE ON SCHEMA public TO PUBLIC; GRANT CREATE ON DATABASE " + m_db +
       " TO bob");
  const std::string trap = " LANGUAGE sql AS $$INSERT INTO public.ran VALUES (current_user); SELECT 'x'$$;";
  Psql("CREATE TABLE public.ran (who text); GRANT INSERT ON public.ran TO PUBLIC;"
       "CREATE FUNCTION public.cat(text, boolean) RETURNS text" + trap +
       "CREATE OPERATOR public.|| (LEFTARG = text, RIGHTARG = boolean, FUNCTION = public.cat);"
       "CREATE FUNCTION public.quote_ident(name) RETURNS text" + trap +
       "CREATE SCHEMA alice; CREATE TABLE alice.table1 (LIKE qelmora.table1); GRANT ALL ON SCHEMA alice TO PUBLIC;"
       "GRANT ALL ON alice.table1 TO PUBLIC", "bob");
  EXPECT_EQ(Psql("SELECT ' ' || true; SELECT who FROM public.ran; TRUNCATE public.ran"), "x\npostgres\n");  // it works
  for (const char* options : {"", "&options=-c%20search_path%3Dalice,public"}) {
    m_options = options;
    EXPECT_EQ(Cli({"history"}, "postgres").status, 0);
    EXPECT_EQ(Cli({"import", "--again", Model("a.mdl")}).status, 0);
  }
  EXPECT_EQ(Psql("SELECT (SELECT count(*) FROM public.ran), (SELECT count(*) FROM alice.table1), count(*) FROM table1"),
            "0|0|2\n");
}

// A member sets only what an import or a copy sets; the time and the role are the server's, and
// nobody's row becomes alice's current set, whatever its workstation or time. A text longer than a
// cell is cut in the history workbook, with a mark, and whole in the CSV.
TEST_F(LabStore, AMemberNeitherStampsRowsNorTakesOverAnotherCurrentSet) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice, bob");
  ASSERT_EQ(Cli({"import", Model("cell.mdl")}).status, 0);
  // Who inserts, into which columns besides L0 and workstation, what, and whether it is refused.
  const std::tuple<const char*, std::string, std::string, bool> inserts[] = {{"bob", "imported_at", "'2999-01-01'", true},
                 {"bob", "imported_by", "'alice'", true},
                 {"bob", "copied_from, recorded_at", "'x', '2999-01-01'", false},
                 {"bob", "recorded_at", "'2999-01-01'", false},
                 {"alice", "copied_from, recorded_at, source", "'y', '2999-01-01', repeat('a', 40000)", false}};
  for (const auto& [user, columns, values, refused] : inserts) {
    const std::string said = Psql("INSERT INTO table1 (\"L0\", workstation, " + columns + ") VALUES ('9', '" +
                                  WorkstationName() + "', " + values + ")", user);
    EXPECT_EQ(said.find("permission denied") != std::string::npos, refused) << columns << ": " << said;
  }
  const std::string report = Cli({"report", "--csv"}).out;
  EXPECT_EQ(report.substr(report.find("\r\n") + 2, 8), "1.5E-07,") << report;
  EXPECT_EQ(Psql("SELECT count(*), bool_and(imported_at <= now()), count(recorded_at) FROM table1"), "4|t|2\n");
  EXPECT_NE(Cli({"history"}).out.rfind("2999-01-01T00:00:00Z," + std::string(40000, 'a') + ","), std::string::npos);
  const std::string book = m_home.Dir() + "history.xlsx";
  ASSERT_EQ(Cli({"history", "--xlsx", book}).status, 0);
  const char* cell = "import openpyxl, sys; s = openpyxl.load_workbook(sys.argv[1])['参数历史']\n"
                     "v = [c.value for c in s[6] if str(c.value).startswith('aaa')][0]; print(len(v), v[-6:])";
  EXPECT_EQ(qtest::Run({"/usr/bin/python3", "-c", cell, book}, {}).out, "32767 …（已截断）\n");
}

// No location, however it is written, shows its password; libpq's parse errors come without the
// location; control characters from it are shown escaped.
TEST_F(LabStore, NoLocationShowsItsPasswordOrRawControlCharacters) {
  std::string upper = Location("alice");
  std::transform(upper.begin(), upper.begin() + 10, upper.begin(), [](char c) { return std::toupper(c); });
  const std::pair<std::string, const char*> cases[] = {
      {"host=h password=secret", "写有密码"}, {"POSTGRESQL://bob:secret@h/lab", "写有密码"},
      {"postgresql:///lab\npassword=secret", "写有密码"}, {"postgresql:///lab?sslpassword=secret", "写有密码"},
      {"postgresql:///lab?dbname=host%3Dh%20password%3Dsecret", "写有密码"}, {"lab secret password = x", "写有密码"},
      {"postgresql:/secret", "连接串无效"}, {"postgresql://[secret/lab", "连接串无效"},
      {"postgresql://h/lab?x=%zzsecret", "连接串无效"}, {"postgresql://%1b%5b31mevil/lab", "\\x1B[31mevil/lab"},
      {upper, ""}};
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  for (const auto& [location, said] : cases) {
    const auto result = qtest::Run({QELMORA_CLI, "--store", location, "history"}, {{"HOME", m_home.Dir()}});
    EXPECT_EQ(result.status, *said != '\0' ? 1 : 0) << location << ": " << result.err;
    EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find_first_of("\x1b"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
  }
}

// A statement waiting on a lock, or on a stopped server process, ends in time, and nothing is saved.
TEST_F(LabStore, AStatementThatGetsNoAnswerEndsInTimeAndSavesNothing) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  m_options = "&options=-c%20statement_timeout%3D3s";
  for (const bool stop : {false, true}) {
    qtest::Child lock = qtest::Start({"psql", "-X", "-q", "-h", m_server + "/sock", "-U", "postgres", "-d", m_db, "-c",
                                      "BEGIN; LOCK TABLE qelmora.table1; SELECT pg_sleep(8); COMMIT;"});
    ::usleep(500 * 1000);
    const auto started = std::chrono::steady_clock::now();
    qtest::Child import = qtest::Start({QELMORA_CLI, "--store", Location("alice"), "import", Model("a.mdl")});
    std::string pid;
    for (int i = 0; stop && pid.empty() && i < 100; ++i) pid = Psql("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
    if (stop) qtest::Run({"kill", "-STOP", pid.substr(0, pid.size() - 1)}, {});
    const auto result = qtest::Finish(import);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    if (stop) qtest::Run({"kill", "-CONT", pid.substr(0, pid.size() - 1)}, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(stop ? " 秒内没有回答，qelmora 已断开连接" : " 秒内没有回答（"), std::string::npos) << result.err;
    qtest::Finish(lock);
    EXPECT_EQ(Psql("SELECT count(*) FROM table1"), "0\n");
  }
}

// The release before kept table1 in public, without fit quality: the program refuses it with the
// administrator's command, and init-store brings its rows into the new table, each keeping its time
// and role, a copied one under today's copy key.
TEST_F(LabStore, AnEarlierTableIsRefusedUntilInitStoreBringsItsRowsOver) {
  std::string columns;
  for (const char* column : kParameterColumns) columns += std::string(", \"") + column + "\" text";
  Psql("CREATE TABLE public.table1 (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY" + columns +
       ", imported_at timestamp with time zone, source text, imported_by text NOT NULL, workstation text NOT NULL,"
       " copied_from text UNIQUE);"
       "INSERT INTO public.table1 (\"L0\", imported_at, source, imported_by, workstation, copied_from) VALUES"
       " ('old', '2020-01-02T03:04:05Z', '/m/a.mdl', 'alice', 'w', NULL),"
       " ('copied', '2019-01-02T03:04:05Z', '/m/b.mdl', 'bob', 'w', 'w:/x/dravo.mdb#1')");
  const std::string model = Model("cell.mdl", [] {
    const ParameterSet p = KnownParameters();
    return std::vector<std::string>(p.begin(), p.end());
  }());
  qtest::WriteFileBytes(m_home.Path() / "cell.csv", SpectrumCsv(SyntheticSpectrum(60, 0.01, 1e5, 0.003)));

  const auto refused = Cli({"import", model});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("较早版本建立的（没有拟合质量的列）：请管理员运行 qelmora-cli --store 连接串 init-store 升级它"),
            std::string::npos)
      << refused.err;
  const auto upgraded = Cli({"init-store"}, "postgres");
  EXPECT_EQ(upgraded.status, 0) << upgraded.err;
  EXPECT_NE(upgraded.err.find("中的 2 行已带入新表"), std::string::npos) << upgraded.err;
  Psql("GRANT qelmora_member TO alice");
  const auto imported = Cli({"import", model});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Psql("SELECT \"L0\", imported_by, to_char(COALESCE(recorded_at, imported_at) AT TIME ZONE 'UTC', 'YYYY'),"
                 " copied_from LIKE 'copy:%', data_points, \"R1_se\"::float > 0 FROM qelmora.table1 ORDER BY id"),
            "copied|bob|2019|t||\nold|alice|2020|||\n1e-6|alice|" + Psql("SELECT to_char(now(), 'YYYY')").substr(0, 4) +
                "||60|t\n");
  EXPECT_EQ(Psql("SELECT count(*) FROM public.table1"), "2\n");  // left as it was
  EXPECT_NE(Cli({"init-store"}, "postgres").err.find("未做任何改动"), std::string::npos);
}

}  // namespace

// A private server of the test's own, halted and resumed at will; stopped however the test ends.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& dir) : m_file(dir + "server") {
    m_up = qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "up", m_file}, {}).status == 0;
  }
  ~PrivateServer() { qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "down", m_file}, {}); }
  bool Up() const { return m_up; }
  std::string Top() const { return ServerDir(m_file.c_str()); }
  int Halt() const { return qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "halt", Top()}, {}).status; }
  int Resume() const { return qtest::Run({QELMORA_LAB_SERVER_SCRIPT, "resume", Top()}, {}).status; }

 private:
  std::string m_file;
  bool m_up = false;
};

// Imports while the server is away wait in the outbox and arrive in the order read, once it is
// back: the dialog's (away at its start, then stopped during the session) and qelmora-cli's.
TEST_F(LabStore, ImportsWhileTheServerIsAwayArriveInOrderOnceItIsBack) {
  PrivateServer server(m_home.Dir());
  ASSERT_TRUE(server.Up() && UsePrivate(server.Top()));
  qtest::TestPlatform platform;
  platform.systemDirectory = m_home.Dir();
  platform.moduleFileName = m_home.Dir() + "qelmora";
  qtest::ScopedEnv config("XDG_CONFIG_HOME", m_home.Dir()), home("HOME", m_home.Dir());
  std::filesystem::create_directories(m_home.Path() / "qelmora");
  qtest::WriteFileBytes(m_home.Path() / "qelmora" / "qelmora.conf", "store = " + Location() + "\n");
  const auto Import = [&](MainDialog& dialog, const std::string& l0) {
    g_strModelPath = Model(l0 + ".mdl", Tagged(l0));
    dialog.OnOK();
  };
  qtest::ScriptedMessageBoxes boxes;
  qtest::ScriptedView view(boxes);
  MainDialog dialog(view);
  AfxSetMessageBoxes(&view);
  ASSERT_EQ(server.Halt(), 0);
  EXPECT_TRUE(dialog.OnInitDialog());
  AfxSetMessageBoxes(&boxes);
  Import(dialog, "1");  // away at the start
  ASSERT_EQ(server.Resume(), 0);
  Import(dialog, "2");
  ASSERT_EQ(server.Halt(), 0);
  Import(dialog, "3");  // stopped during the session
  ASSERT_EQ(server.Resume(), 0);
  Import(dialog, "4");
  CloseParameterStore();
  const std::vector<std::string> said = boxes.Texts();
  ASSERT_EQ(said.size(), 9u);
  EXPECT_NE(said[0].find("导入的参数将暂存在本机"), std::string::npos) << said[0];
  for (const std::size_t i : {2, 6}) EXPECT_EQ(said[i].rfind(kOutboxText, 0), 0u) << said[i];
  for (const std::size_t i : {4, 8}) EXPECT_EQ(said[i], "插入成功!");

  ASSERT_EQ(server.Halt(), 0);
  const auto away = Cli({"import", Model("5.mdl", Tagged("5")), Model("6.mdl", Tagged("6"))}, "postgres");
  EXPECT_EQ(away.status, 0);
  EXPECT_NE(away.err.find("6.mdl: " + std::string(kOutboxText)), std::string::npos) << away.err;
  EXPECT_NE(away.err.find("/.local/share/qelmora/outbox.mdb"), std::string::npos) << away.err;
  const std::string waiting = Cli({"outbox"}).out;
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 3) << waiting;
  EXPECT_LT(waiting.find("5.mdl"), waiting.find("6.mdl")) << waiting;
  EXPECT_EQ(Cli({"sync"}, "postgres").status, 1);
  ASSERT_EQ(server.Resume(), 0);
  const auto sent = Cli({"sync"}, "postgres");
  EXPECT_NE(sent.err.find("已将本机暂存的 2 次导入上传"), std::string::npos) << sent.err;
  // The same bytes again: not imported unless --again (no failure either way).
  for (const bool again : {false, true}) {
    const auto twice = Cli(again ? std::vector<std::string>{"import", "--again", Model("6.mdl", Tagged("6"))}
                                 : std::vector<std::string>{"import", Model("6.mdl", Tagged("6"))}, "postgres");
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.err.find("该文件内容已于 ") != std::string::npos, !again) << twice.err;
  }
  EXPECT_EQ(Psql("SELECT string_agg(\"L0\", ',' ORDER BY id), count(DISTINCT import_id), bool_and(read_at <= imported_at)"
                 " FROM table1"),
            "1,2,3,4,5,6,6|7|t\n");
  EXPECT_EQ(qtest::Sqlcipher(m_home.Dir() + ".local/share/qelmora/outbox.mdb", kOutboxKey, "SELECT count(*) FROM table1;").output, "0\n");
}

// 8 importers of 50 files each while the server is killed at random moments and started again, then
// a sync: every import that said it succeeded (on the server or in the outbox) is on the server
// exactly once, none more than once, no row partial, the outbox empty. An outbox that is corrupt, a
// link or another user's is refused, and an import that would need it fails.
TEST_F(LabStore, KilledServerLosesNoConfirmedImportAndDoublesNone) {
  PrivateServer server(m_home.Dir());
  ASSERT_TRUE(server.Up() && UsePrivate(server.Top()));
  // Each importer a process per import, one after the other, as a user at an instrument would.
  std::vector<std::set<std::string>> confirmedBy(8);
  std::atomic<long> outboxed = 0;
  std::vector<std::thread> importers;
  for (int p = 0; p < 8; ++p) {
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) files.push_back(Model(Format("%d-%d.mdl", p, i), Tagged(std::to_string(p), std::to_string(i))));
    importers.emplace_back([&, p, files] {
      for (int i = 0; i < 50; ++i) {
        const auto result = qtest::Run({QELMORA_CLI, "--store", Location(), "import", files[static_cast<std::size_t>(i)]},
                                       {{"HOME", m_home.Dir()}});
        const bool waits = result.err.find(kOutboxText) != std::string::npos;
        outboxed += waits;
        if (result.status == 0 && (waits || result.err.find("插入成功!") != std::string::npos))
          confirmedBy[static_cast<std::size_t>(p)].insert(Format("%d-%d", p, i));
      }
    });
  }
  std::atomic<bool> done = false;
  std::thread killer([&] {
    std::mt19937 random(std::random_device{}());
    for (int kill = 0; !done; ++kill) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % (kill == 0 ? 150 : 400)));
      server.Halt();
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
      server.Resume();
    }
  });
  std::set<std::string> confirmed;
  for (auto& importer : importers) importer.join();
  for (const auto& some : confirmedBy) confirmed.insert(some.begin(), some.end());
  done = true;
  killer.join();
  const auto synced = Cli({"sync"}, "postgres");
  EXPECT_EQ(synced.status, 0) << synced.err;
  std::map<std::string, int> onServer;
  std::istringstream rows(Psql("SELECT \"L0\" || '-' || \"R0\", count(*) FROM table1 GROUP BY 1"));
  for (std::string line; std::getline(rows, line);) onServer[line.substr(0, line.find('|'))] = std::stoi(line.substr(line.find('|') + 1));
  for (const std::string& import : confirmed) EXPECT_EQ(onServer[import], 1) << import;
  for (const auto& [import, count] : onServer) EXPECT_EQ(count, 1) << import;
  EXPECT_GT(confirmed.size(), 300u);
  EXPECT_GT(outboxed, 0);
  std::printf("confirmed %zu, on the server %zu, through the outbox %ld\n", confirmed.size(), onServer.size(), outboxed.load());
  EXPECT_EQ(Psql("SELECT count(*) = count(DISTINCT import_id) AND count(*) = count(read_at) AND count(*) ="
                 " count(content_sha256) AND count(*) = count(\"R0\") FROM table1"), "t\n");
  const std::string outbox = m_home.Dir() + ".local/share/qelmora/outbox.mdb";
  EXPECT_EQ(qtest::Sqlcipher(outbox, kOutboxKey, "SELECT count(*) FROM table1;").output, "0\n");

  const std::string good = m_home.Dir() + "good.mdb";
  std::filesystem::rename(outbox, good);
  const std::pair<std::function<void()>, const char*> refusals[] = {
      {[&] { qtest::WriteFileBytes(outbox, std::string(4096, 'x')); }, "密码不符"},
      {[&] { std::filesystem::create_symlink(good, outbox); }, "不能是链接"},
      {[&] { std::filesystem::copy_file(good, outbox); ::chown(outbox.c_str(), 65534, 65534); }, "不属于当前用户"}};
  ASSERT_EQ(server.Halt(), 0);
  for (const auto& [make, said] : refusals) {
    std::filesystem::remove(outbox);
    make();
    const auto listed = Cli({"outbox"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.err.find(said), std::string::npos) << listed.err;
    const auto imported = Cli({"import", Model("x.mdl")}, "postgres");
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.err.find(said), std::string::npos) << imported.err;
  }
}

// A table1 that init-store made before imports carried their id is refused with the administrator's
// command; init-store then adds the columns and the index in one go, and the rows stay.
TEST_F(LabStore, AStoreMadeBeforeImportIdsIsRefusedUntilInitStoreUpgradesIt) {
  ASSERT_EQ(Cli({"init-store"}, "postgres").status, 0);
  Psql("GRANT qelmora_member TO alice");
  ASSERT_EQ(Cli({"import", Model("a.mdl")}).status, 0);
  Psql("DROP INDEX table1_source; ALTER TABLE table1 DROP COLUMN import_id, DROP COLUMN read_at, DROP COLUMN content_sha256");
  const auto refused = Cli({"import", Model("b.mdl", Tagged("2"))});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("（没有导入编号的列）：请管理员运行 qelmora-cli --store 连接串 init-store 升级它"), std::string::npos)
      << refused.err;
  const auto upgraded = Cli({"init-store"}, "postgres");
  EXPECT_NE(upgraded.err.find("已升级实验室数据库"), std::string::npos) << upgraded.err;
  EXPECT_EQ(Cli({"import", Model("b.mdl", Tagged("2"))}).status, 0);
  EXPECT_EQ(Psql("SELECT string_agg(\"L0\" || ' ' || (import_id IS NOT NULL), ',' ORDER BY id) FROM table1"),
            "1.5E-07 false,2 true\n");
  EXPECT_NE(Cli({"init-store"}, "postgres").err.find("未做任何改动"), std::string::npos);
}
