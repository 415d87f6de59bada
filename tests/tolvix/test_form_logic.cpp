// The reader window's behaviour without a screen: start-up, tray commands, close, save.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "form_logic.h"
#include "keymaterial.h"
#include "platform/platform.h"
#include "readcard.h"
#include "tolvix_text.h"
#include "map_store.h"

using namespace tolvix;

namespace {

using Store = tolvix_test::MapStore;

// Stands in for the real window: the boxes are plain strings a test can type into, and each
// request from the form logic leaves a flag or a list entry to check. Nothing here calls back into
// the logic, so a test has to make the calls that a real window would make in response.
struct View : FormView {
  std::string interval = "1000", port = "1";  // the boxes' texts at creation
  bool visible = true, tray = false, closeAsked = false, logFocused = false;
  // The answer ConfirmBox gives. It starts as a refusal, so a test that wants the save to end the
  // program must set it first.
  bool answerOk = false;
  std::vector<std::string> errors, confirms, log;
  std::string IntervalText() override { return interval; }
  void SetIntervalText(const std::string &t) override { interval = t; }
  std::string PortText() override { return port; }
  void SetPortText(const std::string &t) override { port = t; }
  void SetUpTray() override { tray = true; }
  void ShowMainWindow() override { visible = true; }
  void HideMainWindow() override { visible = false; }
  void FocusLog() override { logFocused = true; }
  // Records the request and does not call FormClose; tests call that themselves to learn whether
  // the close would go through.
  void CloseWindow() override { closeAsked = true; }
  void ErrorBox(const std::string &t) override { errors.push_back(t); }
  bool ConfirmBox(const std::string &t, const std::string &) override {
    confirms.push_back(t);
    return answerOk;
  }
  void AppendLog(const std::string &l) override { log.push_back(l); }
};

// One form with its own store and view. Members are initialised in declaration order, so logic has
// to stay last: its initialiser uses view and store, and its callback appends to started. The
// callback captures this, so a Form must not be copied or moved.
struct Form {
  Store store;
  View view;
  // Each start of polling as (port, interval), in the order of the callback's arguments.
  std::vector<std::pair<int, int>> started;
  FormLogic logic{view, store, [this](int p, int i) { started.push_back({p, i}); }};
};

}  // namespace

// The store begins empty, so reading either setting gives kNotFound, and the start has to fill in
// both values and still poll.
TEST(FormStart, FirstStartStoresDefaultsPollsAndHides) {
  Form f;
  f.logic.FormCreate();
  EXPECT_EQ("1000", f.store.values["interval:"]);
  EXPECT_EQ("1", f.store.values["port:"]);
  EXPECT_EQ("1000", f.view.interval);
  EXPECT_EQ("1", f.view.port);
  EXPECT_TRUE(f.view.tray);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 1000}}), f.started);
  EXPECT_TRUE(f.view.errors.empty());
  f.logic.FormShow();
  EXPECT_TRUE(f.view.logFocused);
  f.logic.Timer1Timer();
  EXPECT_FALSE(f.view.visible);  // auto-hidden at the first tick
}

TEST(FormStart, StoredSettingsAndTheirFaults) {
  // polls selects which checks a row gets: started is compared when it is true, errorMentions is
  // searched for when it is false. A failing row must therefore set errorMentions, because find
  // does not accept a null pointer.
  struct Case {
    const char *name;
    std::map<std::string, std::string> values;
    std::map<std::string, int> errors;
    bool polls;
    // Port first, then interval: "250" and "3" in the store give {3, 250}.
    std::pair<int, int> started;
    const char *errorMentions;
  } cases[] = {
      {"stored texts", {{"interval:", "250"}, {"port:", "3"}}, {}, true, {3, 250}, nullptr},
      {"empty port reads as 1", {{"interval:", "0"}, {"port:", ""}}, {}, true, {1, 0}, nullptr},
      {"negative interval", {{"interval:", "-10"}, {"port:", "2"}}, {}, true, {2, -10}, nullptr},
      {"port x", {{"port:", "x"}}, {}, false, {}, "port:"},
      {"interval 1.5", {{"interval:", "1.5"}}, {}, false, {}, "interval:"},
      {"port not a text", {}, {{"port:", plat::kWrongType}}, false, {}, "port:"},
      {"short card key", {{"cardkeyA:", "1234"}}, {}, false, {}, "cardkeyA:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    // Values and errors have to be in place before FormCreate, which reads them.
    f.store.values = c.values;
    f.store.errors = c.errors;
    f.logic.FormCreate();
    f.logic.Timer1Timer();
    EXPECT_TRUE(f.view.tray);  // in place before anything can fail
    EXPECT_EQ(c.polls, f.logic.Polling);
    EXPECT_EQ(c.polls, f.logic.AutoHide);
    EXPECT_EQ(c.polls, !f.view.visible);  // a failed start leaves the window visible
    if (c.polls) {
      // Guards the index on the next line. A failed ASSERT leaves the whole test, so the remaining
      // rows do not run either.
      ASSERT_EQ(1u, f.started.size());
      EXPECT_EQ(c.started, f.started[0]);
      EXPECT_TRUE(f.view.errors.empty());
    } else {
      EXPECT_TRUE(f.started.empty());
      ASSERT_EQ(1u, f.view.errors.size());
      EXPECT_NE(std::string::npos, f.view.errors[0].find(c.errorMentions)) << f.view.errors[0];
      EXPECT_EQ(std::string::npos, f.view.errors[0].find("1234"));  // a key is never shown
    }
  }
  // The card keys are set through a free function and so are not part of a Form. Setting this pair
  // last keeps keys from the rows above out of later tests.
  EXPECT_TRUE(SetCardKeys(TOLVIX_CARD_KEY_A, TOLVIX_CARD_KEY_B));
}

TEST(FormStart, ASettingOfTheWrongTypeLeavesTheProgramReachable) {
  // The operator closes the window after the error: the tray menu brings it back and ends
  // the program.
  for (const char *name : {"port:", "interval:"}) {
    SCOPED_TRACE(name);
    Form f;
    // Makes both reads and writes of this name fail. The other setting is merely absent, which is
    // no error, so exactly one box is expected.
    f.store.errors[name] = plat::kWrongType;
    f.logic.FormCreate();
    ASSERT_EQ(1u, f.view.errors.size());
    EXPECT_NE(std::string::npos, f.view.errors[0].find(name));
    EXPECT_TRUE(f.view.tray);
    EXPECT_FALSE(f.logic.Polling);
    // A tick after a failed start must not hide the window, or the operator would lose sight of
    // the error.
    f.logic.Timer1Timer();
    EXPECT_TRUE(f.view.visible);
    // False means the window must not be destroyed; the logic hides it instead.
    EXPECT_FALSE(f.logic.FormClose());
    EXPECT_FALSE(f.view.visible);
    f.logic.ShowWindow1Click();
    EXPECT_TRUE(f.view.visible);
    f.logic.Exit1Click();
    EXPECT_TRUE(f.view.closeAsked);
    // The same call that returned false above now returns true, because Exit1Click came in
    // between.
    EXPECT_TRUE(f.logic.FormClose());
  }
}

TEST(FormStates, CloseHidesExitEndsAndHideDoesNotRestartAutoHide) {
  Form f;
  f.logic.FormCreate();
  f.logic.Timer1Timer();
  f.logic.ShowWindow1Click();
  EXPECT_TRUE(f.view.visible);
  // The tick itself does not clear AutoHide: the table test finds it still true after one. Showing
  // the window clears it, otherwise the next tick would hide the window again.
  EXPECT_FALSE(f.logic.AutoHide);
  f.logic.Timer1Timer();
  EXPECT_TRUE(f.view.visible);  // shown stays shown

  f.logic.HideWindow1Click();
  EXPECT_FALSE(f.view.visible);
  f.logic.ShowWindow1Click();
  f.logic.Timer1Timer();
  EXPECT_TRUE(f.view.visible);  // hiding once did not start auto-hiding again

  EXPECT_FALSE(f.logic.FormClose());  // close button, Alt+F4: hide, keep running
  EXPECT_FALSE(f.view.visible);
  EXPECT_FALSE(f.view.closeAsked);

  f.logic.Exit1Click();  // "关闭": ends at once, no confirmation
  EXPECT_TRUE(f.view.closeAsked);
  EXPECT_TRUE(f.view.confirms.empty());
  EXPECT_TRUE(f.logic.FormClose());
}

// Saving writes both boxes to the store and then asks. Refusing keeps the program polling with the
// values it started with, and agreeing closes it.
TEST(FormStates, SavingAsksAndCancelKeepsRunningWithTheOldSettings) {
  Form f;
  f.logic.FormCreate();
  f.view.interval = "500";
  f.view.port = "x";  // stored unchecked, as typed
  f.logic.BitBtn1Click();
  EXPECT_EQ("500", f.store.values["interval:"]);
  EXPECT_EQ("x", f.store.values["port:"]);
  ASSERT_EQ(1u, f.view.confirms.size());
  EXPECT_FALSE(f.view.closeAsked);
  EXPECT_FALSE(f.logic.CanExit);
  // Still the single entry made by FormCreate, although the store now holds "500" and "x".
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 1000}}), f.started);  // not restarted

  f.view.answerOk = true;
  f.logic.BitBtn1Click();
  EXPECT_TRUE(f.view.closeAsked);
  EXPECT_TRUE(f.logic.FormClose());

  Form g;  // a failed write: said so, no confirmation
  g.logic.FormCreate();
  // Set after FormCreate so that the start succeeds and the failure falls on the save.
  g.store.errors["port:"] = plat::kAccess;
  g.logic.BitBtn1Click();
  EXPECT_EQ(1u, g.view.errors.size());
  EXPECT_TRUE(g.view.confirms.empty());
}

TEST(FormStates, ASaveThatFailsHalfWayPutsTheFirstValueBackOrSaysWhatWasStored) {
  // Writes: 1 "interval:", 2 "port:", 3 "interval:" put back.
  struct Case {
    const char *name;
    // Write numbers as MapStore counts them. With {2, 3}, write 1 stores "500", the port write is
    // refused, and so is write 3, which would restore "1000"; "500" therefore stays. With {2}
    // alone, write 3 succeeds and "1000" is back.
    std::set<int> refused;
    const char *intervalAfter;
    bool unchanged;  // the box says nothing changed; else it names what was stored
  } cases[] = {
      {"first write refused", {1}, "1000", true},
      {"only the second write refused", {2}, "1000", true},
      {"second write and the putting back refused", {2, 3}, "500", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    // Both settings must exist beforehand. Storing defaults during FormCreate would advance the
    // store's write counter, and the numbers in the table would no longer match the save's writes.
    f.store.values = {{"interval:", "1000"}, {"port:", "1"}};
    f.logic.FormCreate();
    f.view.interval = "500";
    f.view.port = "7";
    f.store.refusedWrites = c.refused;
    f.logic.BitBtn1Click();
    EXPECT_EQ(c.intervalAfter, f.store.values["interval:"]);
    EXPECT_EQ("1", f.store.values["port:"]);
    EXPECT_TRUE(f.view.confirms.empty());
    ASSERT_EQ(1u, f.view.errors.size());
    const std::string &box = f.view.errors[0];
    if (c.unchanged) {
      EXPECT_EQ(tolvix_save_failed, box);
    } else {
      EXPECT_NE(tolvix_save_failed, box);
      // Both names must appear in the box, since one setting changed and the other did not. Their
      // order is not checked.
      size_t stored = box.find("interval:"), notStored = box.find("port:");
      EXPECT_NE(std::string::npos, stored) << box;
      EXPECT_NE(std::string::npos, notStored) << box;
    }
  }
}

TEST(FormStates, TestReadLine) {
  EXPECT_EQ("nRet:0;sCardNo:a,3012,c,d,17", TestReadLine(0, "a", "3012", "c", "d", 17));
  // Empty texts keep their commas, so four empty fields and -1 give ",,,,-1".
  EXPECT_EQ("nRet:-99;sCardNo:,,,,-1", TestReadLine(-99, "", "", "", "", -1));
  Form f;
  // "p" is not a port number, so the click ends in an error box and no result line reaches the
  // log. The port comes from the box, which is why the test needs no FormCreate.
  f.view.port = "p";
  f.logic.button_testClick();
  EXPECT_EQ(1u, f.view.errors.size());
  EXPECT_TRUE(f.view.log.empty());
}
