// The main window driven against mkv-sim on a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/store/settings_keys.h"
#include "app/texts/language.h"
#include "app/texts/strings.h"
#include "gui/beep_time_dlg.h"
#include "gui/connection_status.h"
#include "gui/device_watch.h"
#include "gui/port_dlg.h"
#include "gui/stampwise_app.h"
#include "gui/stampwise_dlg.h"
#include "gui/tx_power_dlg.h"
#include "reader/rdr.h"
#include "sim/sim_process.h"
#include "tests/fakes/fake_hid.h"
#include "tests/gui/gui_test_support.h"

namespace stampwise::gui::testing {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  // A window on the given simulator (none: a port that does not exist); every
  // sub-dialog is recorded and cancelled unless the test answers it.
  std::unique_ptr<CStampwiseDlg> OpenWindow(const std::vector<std::string>& simArgs, bool withSim = true) {
    if (withSim) {
      std::vector<std::string> args = simArgs;
      args.push_back("--quiet");
      sim_ = std::make_unique<mkvsim::SimProcess>(args);
      settings_.SetPort(sim_->PtyPath());
    } else {
      settings_.SetPort("/dev/stampwise-no-such-port");
    }
    store_ = std::make_unique<Settings>();
    auto window = std::make_unique<CStampwiseDlg>(*store_, boxes_);
    window->SetDialogRunner([this](QDialog& dialog) {
      dialogsRun_.push_back(dialog.objectName().toStdString());
      return answer_ ? answer_(dialog) : int(QDialog::Rejected);
    });
    window->Start();
    window->show();
    return window;
  }

  static void Click(const CStampwiseDlg& window, int id) {
    QAbstractButton* button = Control<QAbstractButton>(window, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
  }
  static QString Text(const CStampwiseDlg& window, int id) {
    if (auto* edit = Control<QLineEdit>(window, id)) return edit->text();
    if (auto* label = Control<QLabel>(window, id)) return label->text();
    if (auto* multi = Control<QPlainTextEdit>(window, id)) return multi->toPlainText();
    return {};
  }
  static void SetText(const CStampwiseDlg& window, int id, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(window, id);
    edit->setText(text);
    emit edit->editingFinished();
  }

  PrivateSettings settings_;
  RecordingBoxes boxes_;
  std::unique_ptr<mkvsim::SimProcess> sim_;
  std::unique_ptr<Settings> store_;
  std::vector<std::string> dialogsRun_;
  std::function<int(QDialog&)> answer_;
};

// A value list beside the write value, verified writes and the journal: each
// tag gets the next line, the lines left are shown, and the journal has the
// attempt with its chip and read-back.
TEST_F(MainWindowTest, ValueListVerifyAndJournalFromTheWindow) {
  const std::string list = settings_.File() + ".list.csv";
  std::ofstream(list) << "0000000A\n0000000B\n0000000C\n";
  auto window = OpenWindow({"--tags", "1"});
  ASSERT_GT(window->Handle(), 0);
  auto* bar = window->findChild<ConnectionStatusBar*>(QStringLiteral("statusBar"));
  ASSERT_NE(bar, nullptr);
  const QString counterLeft = bar->ValuesLeftText();
  EXPECT_FALSE(counterLeft.isEmpty());
  window->UseValueList(list);
  EXPECT_EQ(Text(*window, 1304), "noch 3 von 3 Zeilen");
  // The list's lines are written, not the counter's values: the counter's count goes.
  EXPECT_EQ(bar->ValuesLeftText(), "");
  Click(*window, 1305);
  Click(*window, 1306);
  const std::string journal = Text(*window, 1307).toStdString();
  EXPECT_THAT(journal, ::testing::EndsWith("/Journal.csv"));

  Click(*window, 1014);
  EXPECT_TRUE(Text(*window, 1007).contains("Wert <0000000A> erfolgreich geschrieben"))
      << Text(*window, 1007).toStdString();
  EXPECT_EQ(Text(*window, 1304), "noch 2 von 3 Zeilen");
  EXPECT_EQ(Text(*window, 1006), "0000000B");
  std::ifstream in(journal);
  std::string header;
  std::string line;
  std::getline(in, header);
  std::getline(in, line);
  EXPECT_THAT(line, ::testing::HasSubstr(",user,0,4,0000000A,0000000A,ok,ok,"));
  EXPECT_THAT(line, ::testing::HasSubstr(",E2003F12"));  // the TID, read with the journal
  Settings stored;
  EXPECT_EQ(stored.ReadString("Pruefung", "SchreibenPruefen", ""), "1");
  EXPECT_EQ(stored.ReadString("Journal", "Aktiv", ""), "1");
  EXPECT_EQ(stored.ReadString("Werteliste", "Naechste", ""), "2");

  // Choosing the list again while it is partly given out asks before it
  // starts over; No keeps the position.
  boxes_.answerYes = false;
  window->UseValueList(list);
  ASSERT_FALSE(boxes_.shown.empty());
  EXPECT_EQ(boxes_.shown.back().kind, "question");
  EXPECT_EQ(Text(*window, 1304), "noch 2 von 3 Zeilen");
  EXPECT_EQ(bar->ValuesLeftText(), "");

  // Opened again, the window keeps the list and still shows no count of the counter's.
  window.reset();
  window = OpenWindow({"--tags", "1"});
  bar = window->findChild<ConnectionStatusBar*>(QStringLiteral("statusBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Text(*window, 1304), "noch 2 von 3 Zeilen");
  EXPECT_EQ(bar->ValuesLeftText(), "");

  // Without the list the counter is written again, from its own value (the
  // list's line the window started with did not become it), and counted.
  window->UseValueList("");
  EXPECT_EQ(Text(*window, 1006), "0");
  EXPECT_EQ(bar->ValuesLeftText(), counterLeft);
}

TEST_F(MainWindowTest, FailedOpeningsShowTheirMessageThenTheInterfaceDialog) {
  struct Case {
    bool withSim;
    std::vector<std::string> simArgs;
    int messageId;
  };
  const Case cases[] = {
      {false, {}, 180},                  // stored interface does not exist
      {true, {"--model", "3115"}, 231},  // a reader without write function
  };
  for (const Case& c : cases) {
    boxes_.shown.clear();
    dialogsRun_.clear();
    auto window = OpenWindow(c.simArgs, c.withSim);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    // The device and the system's reason may follow (see ProductionLine).
    EXPECT_EQ(boxes_.shown[0].text.substr(0, LoadString(c.messageId).size()), LoadString(c.messageId));
    EXPECT_EQ(dialogsRun_, std::vector<std::string>{"CPortDlg"});  // Cancel: no more tries
    EXPECT_TRUE(window->windowTitle().endsWith(" <>")) << window->windowTitle().toStdString();
    EXPECT_EQ(window->Handle(), 0);
    // Without a connection the transmit power cannot be set.
    window->SysCommand(CStampwiseDlg::kCmdTransmitPower);
    EXPECT_EQ(boxes_.shown.back().text, LoadString(119));
  }
}

TEST_F(MainWindowTest, WriteOnceThenACycleOfTagsWithCounterAndEnabling) {
  auto window = OpenWindow({"--conveyor", "300,100"});
  ASSERT_GT(window->Handle(), 0);
  EXPECT_TRUE(window->windowTitle().contains(QString::fromStdString(sim_->PtyPath())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->Command("list").rfind("OK 1", 0) == 0; }, kSimWaitMs));

  SetText(*window, 1006, "00000041");
  Click(*window, 1014);
  EXPECT_EQ(Text(*window, 1033), "1");
  EXPECT_TRUE(Text(*window, 1007).contains("Wert <00000041> erfolgreich geschrieben"));
  EXPECT_EQ(Text(*window, 1006), "00000042");  // hex increment

  Click(*window, 1008);
  EXPECT_EQ(Text(*window, 1033), "1");  // the count goes on across cycles
  // During the cycle: only the running cycle's own box of the cycle controls.
  const std::pair<int, bool> during[] = {{1008, true},  {1010, false}, {1014, false}, {1016, false},
                                         {1021, false}, {1000, false}, {1001, false}, {1004, false},
                                         {1027, false}, {1028, true},  {1151, true},  {2, true}};
  for (auto [id, enabled] : during) EXPECT_EQ(Control(*window, id)->isEnabled(), enabled) << id;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(*window, 1033).toInt() >= 3; }, kSimWaitMs));
  Click(*window, 1008);
  EXPECT_FALSE(Control<QPushButton>(*window, 1008)->isChecked());
  const std::pair<int, bool> after[] = {{1008, true}, {1010, true},  {1014, true},  {1016, true},
                                        {1029, true}, {1011, false}, {1030, false}, {1015, false}};
  for (auto [id, enabled] : after) EXPECT_EQ(Control(*window, id)->isEnabled(), enabled) << id;
  const int programmed = Text(*window, 1033).toInt();
  EXPECT_EQ(sim_->Command("written"), "OK " + std::to_string(programmed));
}

TEST_F(MainWindowTest, ReadOnceTakeOverAndFormatSwitching) {
  auto window = OpenWindow({"--tags", "1"});
  ASSERT_GT(window->Handle(), 0);
  SetText(*window, 1006, "1234");
  Click(*window, 1014);
  Click(*window, 1016);
  EXPECT_EQ(Text(*window, 1012), "00001234");
  Click(*window, 1021);
  EXPECT_EQ(Text(*window, 1006), "00001234");

  // 4142 with length 2 re-expressed as ASCII; the read fields are cleared.
  SetText(*window, 1001, "2");
  SetText(*window, 1006, "4142");
  Click(*window, 1002);
  EXPECT_EQ(Text(*window, 1006), "AB");
  EXPECT_EQ(Text(*window, 1012), "");
  // The data formats use the multi-line fields.
  Click(*window, 1018);
  EXPECT_TRUE(Control(*window, 1006)->isHidden());
  EXPECT_FALSE(Control(*window, 1023)->isHidden());
  EXPECT_FALSE(Control(*window, 1022)->isHidden());
  EXPECT_EQ(Text(*window, 1023), "42 41");  // the data format shows the most significant byte last
  EXPECT_FALSE(Control(*window, 1009)->isEnabled());
  Click(*window, 1004);
  EXPECT_FALSE(Control(*window, 1006)->isHidden());
  EXPECT_EQ(Text(*window, 1006), "4142");
}

// The simulator's write record: "tag=<id> bank=<n> word=<n> data=<HEX>" a line.
struct RecordedWrite {
  int bank = 0;
  int word = 0;
  std::string data;
};
std::vector<RecordedWrite> ReadRecord(const std::string& path) {
  std::vector<RecordedWrite> writes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    RecordedWrite w;
    unsigned tag = 0;
    char data[512] = {};
    if (std::sscanf(line.c_str(), "tag=%u bank=%d word=%d data=%511s", &tag, &w.bank, &w.word, data) == 4) {
      w.data = data;
      writes.push_back(w);
    }
  }
  return writes;
}

// GS1 EPC beside the six formats: the panel shows the encoding before the
// write, the write reaches the simulated tag from word 1 with its PC word,
// the serial advances, a wrong input is named and writes nothing, and the
// six formats keep their stored index.
TEST_F(MainWindowTest, Gs1WriteFromTheWindowReachesTheTagAndAdvancesTheSerial) {
  stampwise::testing::TempFolder folder;
  const std::string record = folder.File("record.txt");
  auto window = OpenWindow({"--tags", "1", "--record", record});
  ASSERT_GT(window->Handle(), 0);
  auto* gs1 = window->findChild<QRadioButton*>(QStringLiteral("gs1Format"));
  ASSERT_NE(gs1, nullptr);
  gs1->click();
  auto* panel = window->findChild<QWidget*>(QStringLiteral("gs1Panel"));
  ASSERT_TRUE(panel->isVisibleTo(window.get()));
  EXPECT_FALSE(Control(*window, 1027)->isEnabled());  // the bank is the job's
  auto field = [&](const char* name) { return window->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  auto label = [&](const char* name) { return window->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  window->findChild<QComboBox*>(QStringLiteral("gs1Scheme"))->setCurrentText(QStringLiteral("sgtin-96"));
  field("gs1Filter")->setText(QStringLiteral("3"));
  field("gs1CompanyDigits")->setText(QStringLiteral("7"));
  field("gs1Identifier")->setText(QStringLiteral("80614141123458"));
  field("gs1Serial")->setText(QStringLiteral("6789"));
  EXPECT_EQ(label("gs1Hex"), QStringLiteral("3074257BF7194E4000001A85"));
  EXPECT_EQ(label("gs1Uri"), QStringLiteral("urn:epc:tag:sgtin-96:3.0614141.812345.6789"));

  Click(*window, 1014);
  EXPECT_TRUE(Text(*window, 1007).contains("Wert <urn:epc:tag:sgtin-96:3.0614141.812345.6789> erfolgreich geschrieben"))
      << Text(*window, 1007).toStdString();
  EXPECT_EQ(Text(*window, 1033), "1");
  EXPECT_EQ(field("gs1Serial")->text(), QStringLiteral("6790"));
  EXPECT_EQ(Settings().ReadString("GS1", "NextUri", ""), "urn:epc:tag:sgtin-96:3.0614141.812345.6790");
  Click(*window, 1014);  // one-shot writes the same tag again, with the next serial
  EXPECT_EQ(field("gs1Serial")->text(), QStringLiteral("6791"));
  const std::vector<RecordedWrite> writes = ReadRecord(record);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bank, 1);
  EXPECT_EQ(writes[0].word, 1);
  EXPECT_EQ(writes[0].data, "30003074257BF7194E4000001A85");
  EXPECT_EQ(writes[1].data, "30003074257BF7194E4000001A86");

  Click(*window, 1016);  // the read shows the tag URI
  EXPECT_EQ(field("gs1ReadUri")->text(), QStringLiteral("urn:epc:tag:sgtin-96:3.0614141.812345.6790"));
  EXPECT_TRUE(field("gs1ReadUri")->isVisibleTo(window.get()));

  // A wrong check digit is named; nothing is written.
  field("gs1Identifier")->setText(QStringLiteral("80614141123457"));
  EXPECT_TRUE(label("gs1Uri").startsWith(QStringLiteral("Falsche Prüfziffer")));
  boxes_.shown.clear();
  Click(*window, 1014);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Falsche Prüfziffer: 80614141123457");
  EXPECT_EQ(ReadRecord(record).size(), 2u);
  field("gs1Identifier")->setText(QStringLiteral("80614141123458"));

  const int format = Settings().ReadInt("Settings", "Datenformat", -1);
  window.reset();
  EXPECT_EQ(Settings().ReadInt("Settings", "Datenformat", -1), format);
  EXPECT_EQ(Settings().ReadInt("GS1", "Enabled", 0), 1);
  EXPECT_EQ(Settings().ReadString("GS1", "NextSerial", ""), "6791");
  // The next window continues in GS1 mode from the stored URI.
  auto again = OpenWindow({"--tags", "1"});
  EXPECT_TRUE(again->findChild<QRadioButton*>(QStringLiteral("gs1Format"))->isChecked());
  EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("gs1Serial"))->text(), QStringLiteral("6791"));
}

TEST_F(MainWindowTest, StatusLogIsEmptiedPastAThousandLines) {
  auto window = OpenWindow({}, false);
  // Every write without a reader adds one status line.
  // (The text of n lines with their line ends counts n + 1 lines, as in an edit.)
  for (int i = 0; i < 1000; ++i) Click(*window, 1014);
  EXPECT_EQ(window->Log().LineCount(), 1001);
  EXPECT_EQ(Control<QPlainTextEdit>(*window, 1007)->blockCount(), 1001);
  Click(*window, 1014);
  EXPECT_EQ(window->Log().LineCount(), 2);
  EXPECT_EQ(Control<QPlainTextEdit>(*window, 1007)->blockCount(), 2);
  Click(*window, 1017);
  EXPECT_EQ(Text(*window, 1007), "");
}

TEST_F(MainWindowTest, TransmitPowerIsShownInDbmAndStored) {
  auto window = OpenWindow({});
  ASSERT_GT(window->Handle(), 0);
  ASSERT_EQ(RdrSetTxPower(window->Handle(), 205, 1), 0);
  QString shown;
  answer_ = [&](QDialog& dialog) {
    auto* power = dialog.findChild<QComboBox*>("id1034");
    shown = power->currentText();
    power->setCurrentIndex(power->count() - 1);
    QTest::mouseClick(dialog.findChild<QPushButton*>("id1014"), Qt::LeftButton);
    return int(QDialog::Accepted);
  };
  window->SysCommand(CStampwiseDlg::kCmdTransmitPower);
  EXPECT_EQ(dialogsRun_, std::vector<std::string>{"CTXPowerDlg"});
  EXPECT_EQ(shown, "20");
  EXPECT_EQ(sim_->Command("power"), "OK 270");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, SettingsDialogChecksRanges) {
  struct Case {
    const char* beep;
    const char* cycle;
    bool accepted;
  };
  const Case cases[] = {
      {"0", "250", true}, {"1001", "250", false}, {"150", "99", false}, {"150", "100", true}, {"x", "100", false}};
  for (const Case& c : cases) {
    Settings store;
    CBeepTimeDlg dialog(store, boxes_);
    boxes_.shown.clear();
    dialog.findChild<QLineEdit*>("id1002")->setText(c.beep);
    dialog.findChild<QLineEdit*>("id1003")->setText(c.cycle);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.beep << " " << c.cycle;
    EXPECT_EQ(boxes_.shown.size(), c.accepted ? 0u : 1u);
    if (c.accepted) {
      EXPECT_EQ(store.ReadBeepTime(), std::stoi(c.beep));
      EXPECT_EQ(store.ReadCycleTime(), std::stoi(c.cycle));
    }
  }
  EXPECT_EQ(boxes_.shown.back().text, LoadString(61712));
}

// The ledger and its lease size beside the timings: the lease size is
// checked as they are, a password in the stored URI is never shown and
// stays unless the field is changed, and the window's job uses both.
TEST_F(MainWindowTest, SettingsDialogTakesTheLedgerAndItsLeaseSize) {
  const std::pair<const char*, bool> leases[] = {{"1", true},   {"100000", true}, {"0", false},
                                                 {"-5", false}, {"abc", false},   {"100001", false}};
  const std::string uri = "postgresql://line:s3cret@db.plant/serials";
  for (const auto& [lease, accepted] : leases) {
    Settings store;
    store.WriteString(keys::kLedgerFile, uri);
    store.WriteInt(keys::kLeaseSize, 7);
    CBeepTimeDlg dialog(store, boxes_);
    boxes_.shown.clear();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("ledgerFile")->text().toStdString(), "postgresql://line@db.plant/serials");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("leaseSize")->text(), "7");
    dialog.findChild<QLineEdit*>("leaseSize")->setText(lease);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, accepted) << lease;
    EXPECT_EQ(boxes_.shown.size(), accepted ? 0u : 1u) << lease;
    EXPECT_EQ(store.ReadLeaseSize(), accepted ? std::stoi(lease) : 7) << lease;
    EXPECT_EQ(store.ReadString(keys::kLedgerFile), uri) << "the password stays";
  }

  {
    Settings store;
    store.WriteString(keys::kLedgerFile, "");
  }
  auto window = OpenWindow({});
  EXPECT_EQ(window->Writer().Config().leaseSize, 7);
  EXPECT_TRUE(window->Writer().Config().waitForLedger);
  const std::string other = "postgresql://line@/serials?host=/nonexistent";
  answer_ = [&other](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("ledgerFile")->setText(QString::fromStdString(other));
    dialog.findChild<QLineEdit*>("leaseSize")->setText("250");
    dialog.accept();
    return dialog.result();
  };
  window->SysCommand(CStampwiseDlg::kCmdSettings);
  EXPECT_EQ(window->Writer().Config().leaseSize, 250);
  EXPECT_EQ(window->Writer().Config().ledgerFile, other);
}

// The start-up loop: the language items restart in the other language with
// the same state; Enter ends nothing (a scanner sends it after each scan).
TEST_F(MainWindowTest, RestartsKeepTheStateAndSwitchTheLanguage) {
  sim_ = std::make_unique<mkvsim::SimProcess>(std::vector<std::string>{"--quiet"});
  settings_.SetPort(sim_->PtyPath());
  std::vector<std::string> closeCaptions;
  std::vector<int> languageItems;
  int run = 0;
  CStampwiseApp app(boxes_);
  app.SetWindowRunner([&](CStampwiseDlg& window) {
    window.show();
    closeCaptions.push_back(Control<QPushButton>(window, 2)->text().toStdString());
    EXPECT_GT(window.Handle(), 0);
    switch (run++) {
      case 0:
        SetText(window, 1000, "5");
        QTest::keyClick(Control(window, 1000), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.result(), 0);
        window.SysCommand(CStampwiseDlg::kCmdEnglish);
        break;
      case 1:
        EXPECT_EQ(Text(window, 1000), "5");
        for (QAction* action : window.SystemMenu()->actions()) {
          if (!action->isSeparator()) languageItems.push_back(action->data().toInt());
        }
        window.SysCommand(CStampwiseDlg::kCmdGerman);
        break;
      default: window.reject();
    }
    return window.result();
  });
  app.Run();
  ApplyLanguage(0, "");
  EXPECT_EQ(closeCaptions, (std::vector<std::string>{"Schliessen", "Close", "Schliessen"}));
  EXPECT_EQ(languageItems, (std::vector<int>{16000, 16032, 16016, 2736, 16}));
}

// No busy loop: a cycle against a reader that never answers waits, it does not spin.
TEST_F(MainWindowTest, CycleAgainstASilentReaderStaysWellUnderOneCore) {
  auto window = OpenWindow({"--tags", "1"});
  ASSERT_GT(window->Handle(), 0);
  ASSERT_EQ(sim_->Command("fault drop").rfind("OK", 0), 0u);
  Click(*window, 1008);
  auto now = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double cpuStart = now(CLOCK_PROCESS_CPUTIME_ID);
  const double wallStart = now(CLOCK_MONOTONIC);
  QTest::qWait(3000);
  const double cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  const double wall = now(CLOCK_MONOTONIC) - wallStart;
  Click(*window, 1008);
  EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s in " << wall << " s";
  EXPECT_TRUE(Text(*window, 1007).contains(QString::fromStdString(LoadString(104))));
}

// A value longer than the field's limit (a stored value, a loaded record, a
// length made smaller) stays whole and is refused when written; typing still
// stops at the limit.
TEST_F(MainWindowTest, AnOverLongValueIsNeverCutAndIsRefusedWhenWritten) {
  {
    Settings store;
    store.WriteInt(section::kSettings, "Datenformat", 1);
    store.WriteInt(section::kSettings, "Byteanzahl", 8);
    store.WriteInt(section::kSettings, "PrefixZulassen", 1);
    store.WriteString(section::kSettings, "LastData", "SN000123");
  }
  auto window = OpenWindow({"--tags", "1"});
  ASSERT_GT(window->Handle(), 0);
  EXPECT_EQ(Text(*window, 1006), "SN000123");
  SetText(*window, 1001, "4");
  EXPECT_EQ(Text(*window, 1006), "SN000123");
  boxes_.shown.clear();
  Click(*window, 1014);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Geben Sie höchstens 4 Zeichen ein.");
  EXPECT_EQ(sim_->Command("written"), "OK 0");
  // Typing cannot grow it; deleting shrinks it down to the limit.
  auto* field = Control<QLineEdit>(*window, 1006);
  field->setFocus();
  field->end(false);
  QTest::keyClicks(field, "9");
  EXPECT_EQ(field->text(), "SN000123");
  field->clear();
  QTest::keyClicks(field, "123456");
  EXPECT_EQ(field->text(), "1234");

  // The multi-line field of the data formats behaves the same.
  SetText(*window, 1001, "8");
  Click(*window, 1013);
  auto* multi = Control<QPlainTextEdit>(*window, 1023);
  multi->setPlainText("Lot 0042");
  SetText(*window, 1001, "4");
  EXPECT_EQ(multi->toPlainText(), "Lot 0042");
  multi->clear();
  multi->setFocus();
  QTest::keyClicks(multi, "abcdef");
  EXPECT_EQ(multi->toPlainText(), "abcd");
  window.reset();
  EXPECT_EQ(Settings().ReadString(section::kSettings, "LastData", ""), "abcd");
}

// The interface dialog keeps a working link: a stored name it cannot list
// stays the choice, and the list's current row (set by Qt when the list gets
// the focus) is no selection.
TEST_F(MainWindowTest, InterfaceDialogKeepsAStoredNameItCannotList) {
  settings_.SetPort("/dev/stampwise-socat-link");
  Settings store;
  CPortDlg dialog(store, boxes_);
  EXPECT_EQ(dialog.GetConnectString(), "/dev/stampwise-socat-link:1");
  auto* list = dialog.findChild<QListWidget*>(QStringLiteral("id1012"));
  ASSERT_NE(list, nullptr);
  if (list->count() > 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  dialog.accept();
  EXPECT_EQ(Settings().ReadString(section::kPort, "Name", ""), "/dev/stampwise-socat-link");
  EXPECT_EQ(dialog.GetConnectString(), "/dev/stampwise-socat-link:1");
}

// OK stores what the fields say, all in one save, and only when every field
// passes its check; the stored name stays when no entry is selected.
TEST_F(MainWindowTest, InterfaceDialogStoresItsFieldsOnlyWhenTheyPass) {
  struct Case {
    const char* timeout;
    const char* address;
    bool stored;
  };
  const Case cases[] = {{"5", "3", false}, {"750", "0", false}, {"750", "3", true}};
  settings_.SetPort("/dev/stampwise-socat-link");
  for (const Case& c : cases) {
    Settings store;
    CPortDlg dialog(store, boxes_);
    Control<QLineEdit>(dialog, 1002)->setText(QString::fromLatin1(c.timeout));
    Control<QLineEdit>(dialog, 1003)->setText(QString::fromLatin1(c.address));
    Control<QComboBox>(dialog, 1011)->setCurrentIndex(4);  // 38400
    Control<QComboBox>(dialog, 1013)->setCurrentIndex(1);  // "gerade"
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.stored) << c.timeout << " " << c.address;
    Settings stored;
    EXPECT_EQ(stored.ReadString(section::kPort, "Timeout", "<missing>"), c.stored ? "750" : "<missing>");
    EXPECT_EQ(stored.ReadString(section::kPort, "Adresse", "<missing>"), c.stored ? "3" : "<missing>");
    EXPECT_EQ(stored.ReadString(section::kPort, "Baudrate", "<missing>"), c.stored ? "38401" : "<missing>");
    EXPECT_EQ(stored.ReadString(section::kPort, "EthernetAktiv", "<missing>"), c.stored ? "0" : "<missing>");
    EXPECT_EQ(stored.ReadString(section::kPort, "Name", ""), "/dev/stampwise-socat-link");
  }
}

// A HID reader is listed as a USB entry, the mode buttons turn it into a
// virtual-COM reader, and the list follows it as it leaves the bus.
TEST_F(MainWindowTest, InterfaceDialogSwitchesAHidReaderAndFollowsItsDeparture) {
  qlmkv::test::FakeHid hid("1C40:05AB:1705-0042:9:9");
  Settings store;
  CPortDlg dialog(store, boxes_);
  auto* list = Control<QListWidget>(dialog, 1012);
  ASSERT_NE(list, nullptr);
  const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("USB: 1705-0042 HID"), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  list->setCurrentItem(found.first());
  auto* hidMode = Control<QPushButton>(dialog, 1035);
  auto* virtualCom = Control<QPushButton>(dialog, 1036);
  EXPECT_TRUE(hidMode->isEnabled() && hidMode->isChecked());
  EXPECT_TRUE(virtualCom->isEnabled() && !virtualCom->isChecked());

  virtualCom->click();
  // The switch command 0xFF with mode 2 went out in one report.
  const std::vector<std::uint8_t> command = {0x02, 0x01, 0xFF, 0x01, 0x02, 0x01 ^ 0xFF ^ 0x01 ^ 0x02};
  bool sent = false;
  for (const std::vector<std::uint8_t>& report : hid.OutputReports(0)) {
    sent = sent || (report.size() == 9 && report[1] == command.size() &&
                    std::equal(command.begin(), command.end(), report.begin() + 2));
  }
  EXPECT_TRUE(sent);
  EXPECT_EQ(hid.OpenHandles(0), 0) << "the reader is let go after the switch";
  EXPECT_EQ(dialog.GetConnectString(), ":1") << "the choice is emptied";

  hid.Unplug(0);
  dialog.OnDeviceChange(DeviceWatch::kDeviceArrival);
  EXPECT_TRUE(list->findItems(QStringLiteral("USB: 1705-0042 HID"), Qt::MatchExactly).isEmpty());
  EXPECT_FALSE(hidMode->isEnabled());
}

}  // namespace
}  // namespace stampwise::gui::testing
