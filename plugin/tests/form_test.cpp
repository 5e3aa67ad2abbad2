// The routing and help forms offscreen, driven with Qt Test as a user would: layout, captions, the number
// check while typing, Route and its chart, Save Results, Cancel and Help.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <random>

#include "TimeAxis.hpp"
#include "frmMuskingum.hpp"
#include "plugin_test_support.hpp"

namespace quorvale::plugin {
namespace {

using host::BasicApplication;
using host::test::TempDir;
using Message = BasicApplication::Message;

// The member order matters. The directory is made first and goes last, so the GeoPackage file in
// it outlives its users, and the application is built from that package. The form is held by a
// QPointer, which turns null when the form is deleted; tests that close it rely on this.
struct FormSetup {
  TempDir dir;
  std::shared_ptr<host::GeoPackage> gpkg;
  BasicApplication app;
  QPointer<frmMuskingum> form;

  // The tables are created before the form because its constructor reads the table list. The list
  // therefore starts with "TimeSeries" and "Empty", followed by the tables named in more_tables.
  // These extra tables have the right fields but no rows until a test adds some.
  explicit FormSetup(const std::vector<host::test::TsRow>& rows,
                     const std::vector<std::string>& more_tables = {})
      : gpkg(host::test::make_time_series(dir.file("ts.gpkg"), "TimeSeries", rows)), app(gpkg) {
    gpkg->create_attributes_table("Empty", host::test::time_series_fields());
    for (const std::string& name : more_tables)
      gpkg->create_attributes_table(name, host::test::time_series_fields());
    const std::string library = test::library_file();
    // The form has no parent and is not deleted here by hand: closing it schedules its deletion,
    // which the destructor below then carries out.
    form = new frmMuskingum(app, {QUORVALE_TEST_LIBRARY_DIR, library});
    form->init(app);
    form->show();
  }
  // Help windows have no parent, so closing the form would not take them along, and a later test
  // searching the top-level widgets could find one. The form may already be gone when a test
  // closed it. Deferred deletions are delivered here because no event loop runs between tests, and
  // the form must be destroyed while the application it refers to still exists.
  ~FormSetup() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "frmHelp") w->close();
    }
    if (form) form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Finds a control at any depth by type and object name. A missing control is recorded with its
  // name and null is returned; EXPECT is used because an ASSERT cannot stand in a function that
  // returns a value.
  template <class W>
  W* get(const char* name) {
    W* w = form->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // setText emits textChanged but not textEdited, so this replaces the whole text in one step
  // without key events. Tests of typing use QTest::keyClicks instead.
  void set(const char* box, const QString& text) { get<QLineEdit>(box)->setText(text); }
  // findText gives -1 for a name that is not listed, and setting that index leaves no table
  // chosen. Selecting the table that is already current emits no change.
  void select(const QString& table) {
    auto* combo = get<QComboBox>("cmbTable");
    combo->setCurrentIndex(combo->findText(table));
  }
  // Sends real mouse events, so a disabled button does nothing. The call returns only after the
  // button's handler has finished, which is why tests can check the chart and messages on the next
  // line, even after a long save.
  void click(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
  QChart* chart() { return get<QChartView>("MSChart1")->chart(); }
  // Returns the first series of that name, or null when there is none or it is not a line series.
  // Observed flow with gaps is split into several series of one name; all_series gathers those.
  QLineSeries* series(const char* name) {
    for (QAbstractSeries* s : chart()->series()) {
      if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    }
    return nullptr;
  }
};

// Picks the rows whose third value is 3. The input rows of these tests carry 1 for the inflow and
// 2 for the observed flow, so on a table without earlier results the rows found here are those a
// save has written.
std::vector<std::vector<host::Value>> model_rows_of(host::GeoPackage& gpkg, const char* table) {
  std::vector<std::vector<host::Value>> out;
  for (const auto& r : host::test::all_rows(*gpkg.find_standalone_table(table)->table())) {
    if (r[2] == host::Value(3)) out.push_back(r);
  }
  return out;
}

TEST(RoutingForm, ControlsSitWhereTheDesignPutsThem) {
  FormSetup f(test::wave_rows(4, 0));
  struct Control {
    const char* name;
    const char* text;
    QRect geometry;  // twips / 15, rounded
  };
  // Rectangles are x, y, width and height. The chart ends at 184 + 377 = 561 and 8 + 249 = 257,
  // which leaves a margin of 10 pixels inside the form of 571 by 267.
  const Control controls[] = {
      {"lblSelect", "Select Table", {8, 8, 73, 17}},  {"cmbTable", "", {88, 8, 81, 19}},
      {"lblReaches", "No. Reaches", {8, 32, 81, 17}}, {"txtReaches", "1", {88, 32, 81, 19}},
      {"lblK", "MuskingumK", {8, 56, 81, 17}},        {"txtK", "1", {88, 56, 81, 19}},
      {"lblX", "MuskingumX", {8, 80, 89, 17}},        {"txtX", "0.5", {88, 80, 81, 19}},
      {"cmdRoute", "Route", {8, 112, 49, 25}},        {"cmdCancel", "Cancel", {64, 112, 49, 25}},
      {"cmdHelp", "Help", {120, 112, 49, 25}},        {"frmLegend", "Legend", {8, 144, 161, 73}},
      {"cmdSave", "Save Results", {72, 232, 97, 25}}, {"MSChart1", "", {184, 8, 377, 249}},
  };
  // The table box grows to the right by what "TimeSeries" needs beyond the design width, and the chart
  // starts that much further right; everything else is where the design put it.
  const int grown = f.get<QComboBox>("cmbTable")->width() - 81;
  // If the box had not grown, the adjusted rectangles below would equal the plain design and the
  // shift of the chart would go unchecked.
  EXPECT_GT(grown, 0);
  for (const Control& c : controls) {
    QWidget* w = f.form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    QRect expected = c.geometry;
    if (std::string(c.name) == "cmbTable") expected.setWidth(expected.width() + grown);
    // setLeft moves only the left edge, so the right edge stays and the chart gets narrower. With
    // a growth of 20 the chart is expected at x = 204 with a width of 357, still ending at 561.
    if (std::string(c.name) == "MSChart1") expected.setLeft(expected.left() + grown);
    EXPECT_EQ(w->geometry(), expected) << c.name;
    // The text comes from whichever cast fits the control. It stays empty for the chart, which
    // fits none, and for the table box, because no table is chosen when the form opens.
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (auto* cb = qobject_cast<QComboBox*>(w)) text = cb->currentText();
    EXPECT_EQ(text.toStdString(), c.text) << c.name;
  }
  EXPECT_EQ(f.form->windowTitle(), "Muskingum Routing");
  EXPECT_EQ(f.form->size(), QSize(571, 267));
  EXPECT_EQ(f.form->parentWidget(), nullptr);
  EXPECT_FALSE(f.form->isModal());
  EXPECT_FALSE(f.get<QComboBox>("cmbTable")->isEditable());
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());

  struct Legend {
    const char* label;
    const char* text;
    QPoint at;
    const char* line;
    int height;
    QColor color;
  };
  // Positions are relative to the legend frame. The number after the line's name is the vertical
  // middle of the coloured line, not the height of its widget: the label at y = 16 has its line at
  // 24.
  const Legend legend[] = {{"lblInflow", "Inflow", {56, 16}, "linInflow", 24, QColor(0, 0, 255)},
                           {"lblModel", "Model Output", {56, 32}, "linModel", 40, QColor(255, 0, 0)},
                           {"lblOutflow", "Observed Flow", {56, 48}, "linOutflow", 56, QColor(0, 128, 0)}};
  auto* frame = f.get<QGroupBox>("frmLegend");
  for (const Legend& l : legend) {
    auto* label = frame->findChild<QLabel*>(l.label);
    ASSERT_NE(label, nullptr) << l.label;
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->pos(), l.at) << l.label;
    auto* line = frame->findChild<LegendLine*>(l.line);
    ASSERT_NE(line, nullptr) << l.line;
    EXPECT_EQ(line->color(), l.color);
    EXPECT_EQ(line->x(), 8);
    EXPECT_EQ(line->x() + line->width(), 40);
    EXPECT_EQ(line->y() + line->height() / 2, l.height);
  }
  // The table list holds the document's tables, none chosen.
  auto* tables = f.get<QComboBox>("cmbTable");
  ASSERT_EQ(tables->count(), 2);
  EXPECT_EQ(tables->itemText(0), "TimeSeries");
  EXPECT_EQ(tables->itemText(1), "Empty");
  EXPECT_TRUE(f.app.messages().empty());
}

TEST(RoutingForm, PartialNumbersAreAcceptedAndOnlyLeavingABadBoxIsCalledOut) {
  FormSetup f(test::wave_rows(4, 0));
  auto* k = f.get<QLineEdit>("txtK");
  k->clear();
  // "-1" and ".5" begin with characters that are not yet a number: no message, no cue.
  QTest::keyClicks(k, "-");
  EXPECT_FALSE(k->property("notNumber").toBool());
  QTest::keyClicks(k, "1");
  EXPECT_EQ(k->text(), "-1");
  k->clear();
  // ".5e-" is not a number yet, but one more digit makes it one, as in ".5e-3". The box must
  // therefore treat it as unfinished and not as wrong.
  QTest::keyClicks(k, ".5e-");
  EXPECT_EQ(k->text(), ".5e-");
  EXPECT_FALSE(k->property("notNumber").toBool());
  EXPECT_TRUE(f.app.messages().empty());
  k->clear();
  // Nothing typed after "2.5h" can turn it into a number, so the cue appears at once. The message
  // still waits until the box is left.
  QTest::keyClicks(k, "2.5h");
  EXPECT_EQ(k->text(), "2.5h");
  EXPECT_TRUE(k->property("notNumber").toBool());
  EXPECT_TRUE(f.app.messages().empty());
  // Switching to another window is not leaving the box; leaving it says so, naming it.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  // sendEvent delivers the event directly and returns once it is handled. The check thus does not
  // depend on which window really holds the focus on the offscreen platform.
  QApplication::sendEvent(k, &away);
  EXPECT_TRUE(f.app.messages().empty());
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(k, &leave);
  EXPECT_EQ(f.app.messages(),
            (std::vector<Message>{{"I accept only numbers! MuskingumK holds '2.5h'.", kTitle}}));
  // The application collects messages until they are cleared, and the comparison below expects
  // only the one from Route.
  f.app.clear_messages();
  // With text that is not numeric, Route stops before reading anything.
  f.select("TimeSeries");
  f.click("cmdRoute");
  EXPECT_EQ(
      f.app.messages(),
      (std::vector<Message>{{"Please enter numbers only as parameters. MuskingumK holds '2.5h'.", kTitle}}));
  k->setText("1");
  EXPECT_FALSE(k->property("notNumber").toBool());
}

// The time axis shows, at their ordinates, the labels that time_ticks gives the table's times (every 15 min
// from 4 March 2003 00:00) for some number of labels: no label of its own making, none cut short.
void expect_time_labels(QCategoryAxis* axis, int ordinates) {
  std::vector<host::DateTime> times;
  for (int i = 0; i < ordinates; ++i) times.push_back(host::DateTime{host::test::quarter_hour(i).seconds});
  QStringList shown = axis->categoriesLabels();
  // QCategoryAxis accepts a label text only once, so an invisible zero-width space can keep two
  // equal labels apart. It is removed before comparing, since time_ticks does not produce it.
  for (QString& label : shown) label.remove(QChar(0x200B));
  bool matched = false;
  // How many labels the chart had room for depends on fonts and width and is not known here, so
  // room for 1 to 40 labels is tried. One value must reproduce the number, texts and positions of
  // the labels together; a try that fails in any of them moves on to the next.
  for (int room = 1; room <= 40 && !matched; ++room) {
    const auto ticks = time_ticks(times, room);
    if (static_cast<int>(ticks.size()) != shown.size()) continue;
    matched = true;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      // endValue is looked up with the label as the axis holds it, zero-width spaces included,
      // because the stripped text might not be found. The chart counts from 1, so the tick of
      // ordinate 0 must lie at 1.0.
      matched = matched &&
                shown[static_cast<int>(i)] == QString::fromStdString(ticks[i].text).replace("\n", "<br>") &&
                axis->endValue(axis->categoriesLabels()[static_cast<int>(i)]) ==
                    static_cast<double>(ticks[i].ordinate) + 1.0;
    }
  }
  EXPECT_TRUE(matched) << shown.join(" | ").toStdString();
}

TEST(RoutingForm, RouteChartsTheThreeSeriesAndEnablesSave) {
  // Four days of 96 quarter hours give 384 ordinates of inflow and as many of observed flow.
  const auto rows = test::wave_rows(4 * 96, 4 * 96);
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtReaches", "3");
  f.set("txtK", "3");
  f.set("txtX", "0.1");
  f.click("cmdRoute");
  EXPECT_TRUE(f.app.messages().empty());
  EXPECT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());

  struct Expected {
    const char* name;
    QColor color;
  };
  const Expected expected[] = {
      {"Inflow", QColor(0, 0, 255)}, {"Model", QColor(255, 0, 0)}, {"Obs. Flow", QColor(0, 128, 0)}};
  ASSERT_EQ(f.chart()->series().size(), 3);
  for (const Expected& e : expected) {
    QLineSeries* s = f.series(e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(s->pen().color(), e.color) << e.name;
    // This series is short enough to be drawn whole, so point i is ordinate i at x = i + 1. The
    // comparison with the reference below relies on that; a decimated series could not be indexed
    // this way.
    EXPECT_EQ(s->count(), 384) << e.name;
    EXPECT_EQ(s->at(0).x(), 1.0);
    EXPECT_EQ(s->at(383).x(), 384.0);
  }
  std::vector<double> inflow;
  for (const auto& r : rows) {
    if (r.feature == 2882) inflow.push_back(r.value);
  }
  // The reference is calculated by the test support from the same inflow, with K = 3, x = 0.1 and
  // 3 sub-reaches as set in the boxes. Comparing against it checks that the boxes reach the
  // routing in the right places.
  const auto routed = test::reference_route(inflow, 3.0, 0.1, 3);
  for (int i : {0, 100, 200, 383}) EXPECT_NEAR(f.series("Model")->at(i).y(), routed[i], 1e-9);

  // value(0) gives null for an empty list where indexing would be out of range, so a missing axis
  // ends in the ASSERT below.
  auto* time_axis = qobject_cast<QCategoryAxis*>(f.chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(time_axis, nullptr);
  EXPECT_EQ(time_axis->titleText(), "Time (days), 2003");
  // The labels are calendar boundaries of the span (four days from 4 March 2003 00:00 at 15 min): at
  // the design size days or every other day, the first with its year, each at its ordinate.
  expect_time_labels(time_axis, 4 * 96);
  ASSERT_GE(time_axis->categoriesLabels().size(), 2);
  EXPECT_TRUE(time_axis->categoriesLabels().front().startsWith("4 Mar<br>2003"))
      << time_axis->categoriesLabels().front().toStdString();
  auto* flow_axis = qobject_cast<QValueAxis*>(f.chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(flow_axis, nullptr);
  EXPECT_EQ(flow_axis->titleText(), "Flow (cfs)");
  EXPECT_EQ(flow_axis->tickCount(), 6);  // 5 major divisions
  for (const char* name : {"Inflow", "Model", "Obs. Flow"}) {
    for (const QPointF& p : f.series(name)->points()) {
      EXPECT_GE(p.y(), flow_axis->min());
      EXPECT_LE(p.y(), flow_axis->max());
    }
  }

  // A picture of the form after a Route, for anyone to look at.
  EXPECT_TRUE(f.form->grab().save(QUORVALE_TEST_PICTURE, "PNG"));
}

TEST(RoutingForm, AOneDayTableOnAWideFormIsLabelledByTheHour) {
  FormSetup f(test::wave_rows(96, 96));
  // The form is widened before the Route, so the labels are chosen for the wide chart. The day
  // runs from 00:00 to 23:45, and a label every 3 hours falls at 00:00, 03:00 and so on to 21:00,
  // which makes the 8 that are asked for below.
  f.form->resize(1400, f.form->height());
  f.select("TimeSeries");
  f.set("txtReaches", "2");
  f.set("txtK", "1.5");
  f.set("txtX", "0.15");
  f.click("cmdRoute");
  auto* time_axis = qobject_cast<QCategoryAxis*>(f.chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(time_axis, nullptr);
  expect_time_labels(time_axis, 96);
  // 1400 px hold labels every 1, 2 or 3 hours: 8 or more, where the day's one date label stood before.
  EXPECT_GE(time_axis->categoriesLabels().size(), 8)
      << time_axis->categoriesLabels().join(" | ").toStdString();
  EXPECT_TRUE(time_axis->categoriesLabels().front().startsWith("00:00<br>4 Mar 2003"));
  EXPECT_TRUE(f.form->grab().save(QUORVALE_TEST_DAY_PICTURE, "PNG"));
}

TEST(RoutingForm, ARefusedRouteClearsTheChartAndTheStatusBarSaysWhy) {
  // A good table routed, then a table whose inflow rows are not evenly spaced: its Route is refused, and
  // neither the chart nor the status bar may go on showing the first table's Route.
  FormSetup f(test::wave_rows(40, 40), {"Uneven"});
  // The inflow times are 0, 15 and 45 minutes, so the steps are 15 and 30 minutes. The rows can be
  // added after the form has listed the table, since the list needs only its name and a Route
  // reads the rows when it is clicked.
  host::test::add_rows(*f.gpkg, "Uneven",
                       {{2882, 1, host::test::quarter_hour(0), 10.0},
                        {2882, 1, host::test::quarter_hour(1), 12.0},
                        {2882, 1, host::test::quarter_hour(3), 11.0}});
  f.select("TimeSeries");
  f.set("txtReaches", "1");
  f.set("txtK", "1");
  f.set("txtX", "0.2");
  f.click("cmdRoute");
  ASSERT_EQ(f.series("Inflow")->count(), 40);
  // rfind with position 0 finds the text only at the very start, so this is a test for a prefix.
  // The rest of the status message is left open.
  EXPECT_TRUE(f.app.progressor().message.rfind("Routed 40 ordinates", 0) == 0) << f.app.progressor().message;

  f.app.clear_messages();
  // The parameter boxes keep the values that routed the first table, so only the table can be the
  // reason for the refusal.
  f.select("Uneven");
  f.click("cmdRoute");
  ASSERT_EQ(f.app.messages().size(), 1u);
  EXPECT_NE(f.app.messages()[0].text.find("not evenly spaced"), std::string::npos)
      << f.app.messages()[0].text;
  EXPECT_TRUE(f.chart()->series().isEmpty());
  EXPECT_TRUE(f.chart()->axes().isEmpty());
  const std::string status = f.app.progressor().message;
  EXPECT_TRUE(status.rfind("Nothing routed: ", 0) == 0) << status;
  EXPECT_NE(status.find("not evenly spaced"), std::string::npos) << status;
  EXPECT_TRUE(f.get<QLabel>("lblStatistics")->text().startsWith("Nothing routed: "));
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());

  // A parameter refused before the table is read clears them too.
  f.select("TimeSeries");
  // Fills the chart again, so that the refusal of X = 0.7 has something to clear. Without this the
  // chart would still be empty from the refused table and the check would prove nothing.
  f.click("cmdRoute");
  ASSERT_FALSE(f.chart()->series().isEmpty());
  f.set("txtX", "0.7");
  f.click("cmdRoute");
  EXPECT_TRUE(f.chart()->series().isEmpty());
  EXPECT_TRUE(f.app.progressor().message.rfind("Nothing routed: Muskingum X should be", 0) == 0)
      << f.app.progressor().message;
}

TEST(RoutingForm, SaveIsEnabledOnlyForTheChartOfTheLastRoute) {
  FormSetup f(test::wave_rows(20, 20));
  auto* save = f.get<QPushButton>("cmdSave");
  // Routes with values that are accepted and returns whether Save came on, so each ASSERT on it
  // confirms the starting state before the next change. It does not set the number of reaches:
  // that stays as the test left it, and must be put back to 1 after the 0 below.
  auto route = [&] {
    f.select("TimeSeries");
    f.set("txtK", "1.5");
    f.set("txtX", "0.05");
    f.click("cmdRoute");
    return save->isEnabled();
  };
  // A change of table disables Save, and choosing the routed table again does not bring it back.
  ASSERT_TRUE(route());
  f.select("Empty");
  EXPECT_FALSE(save->isEnabled());
  f.select("TimeSeries");
  EXPECT_FALSE(save->isEnabled());
  // So does a change of a parameter box.
  ASSERT_TRUE(route());
  f.set("txtReaches", "2");
  EXPECT_FALSE(save->isEnabled());
  // And a Route that fails.
  ASSERT_TRUE(route());
  f.set("txtReaches", "0");
  f.click("cmdRoute");
  EXPECT_FALSE(save->isEnabled());
  // And another document.
  f.set("txtReaches", "1");
  ASSERT_TRUE(route());
  TempDir other_dir;
  auto other = host::test::make_time_series(other_dir.file("other.gpkg"), "Other", test::wave_rows(5, 0));
  f.app.set_document(other);
  // The form notices another document from a timer and not at the moment it is set. The wait keeps
  // the event loop running long enough for that; without it the old table list would still be
  // there.
  QTest::qWait(400);
  EXPECT_FALSE(save->isEnabled());
  auto* tables = f.get<QComboBox>("cmbTable");
  ASSERT_EQ(tables->count(), 1);
  EXPECT_EQ(tables->itemText(0), "Other");
  // Routing alone writes nothing: the table has been routed several times by now, but Save was
  // never clicked.
  EXPECT_TRUE(model_rows_of(*f.gpkg, "TimeSeries").empty());

  // A save confirms the table and the file it wrote.
  f.app.set_document(f.gpkg);
  QTest::qWait(400);
  f.app.clear_messages();
  ASSERT_TRUE(route());
  f.click("cmdSave");
  EXPECT_EQ(
      f.app.messages(),
      (std::vector<Message>{{"Output data saved to the timeseries table. 20 rows written into the table "
                             "'TimeSeries' of " +
                                 f.gpkg->path() + ".",
                             kTitle}}));
  EXPECT_EQ(model_rows_of(*f.gpkg, "TimeSeries").size(), 20u);
}

TEST(RoutingForm, RejectedParametersLeaveSaveAsItWas) {
  FormSetup f(test::wave_rows(20, 20));
  f.select("TimeSeries");
  // K = 0 passes the form's own check and is refused by the routing, after the table has been
  // read. The inflow is therefore drawn with its 20 points while the model series exists but is
  // empty. The x = 0.5 and the one reach in the message are the values the form opens with.
  f.set("txtK", "0");
  f.click("cmdRoute");
  EXPECT_EQ(f.app.messages(),
            (std::vector<Message>{
                {"RouteMuskingum: Invalid Muskingum parameters: K = 0.0, x = 0.5, Number of reaches = 1",
                 kTitle}}));
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());
  ASSERT_NE(f.series("Model"), nullptr);
  EXPECT_EQ(f.series("Model")->count(), 0);
  EXPECT_EQ(f.series("Inflow")->count(), 20);
}

TEST(RoutingForm, ParameterMessagesNameTheBoxAndHaveATitle) {
  FormSetup f(test::wave_rows(4, 0));
  f.select("TimeSeries");
  f.set("txtX", "0.6");
  f.click("cmdRoute");
  // X is put back in range so that the second refusal can only come from the reaches. Both
  // messages are then compared together, in the order of the clicks.
  f.set("txtX", "0.2");
  f.set("txtReaches", "-2");
  f.click("cmdRoute");
  EXPECT_EQ(f.app.messages(),
            (std::vector<Message>{
                {"Muskingum X should be less than 0.5 and greater than zero. MuskingumX holds 0.6; 0 and "
                 "0.5 themselves are accepted.",
                 kTitle},
                {"Number of reaches and Muskingum K must be positive. No. Reaches holds -2.", kTitle}}));
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());
}

// Returns the series of one name in chart order. Observed flow is drawn as one series for each
// unbroken run of ordinates, so that no line bridges a gap.
std::vector<QLineSeries*> all_series(QChart* chart, const char* name) {
  std::vector<QLineSeries*> out;
  for (QAbstractSeries* s : chart->series()) {
    if (s->name() == name) out.push_back(qobject_cast<QLineSeries*>(s));
  }
  return out;
}

TEST(RoutingForm, ObservedIsDrawnByTimeWithGapsAndNotAtAllWithoutRows) {
  // Observed flow from the second day on, and a gap of two hours in it.
  const auto q = host::test::quarter_hour;
  std::vector<host::test::TsRow> rows;
  for (int i = 0; i < 192; ++i) rows.push_back({2882, 1, q(i), test::wave(i, 192)});
  // Observed rows exist for ordinates 96 to 119 and 128 to 191. The 8 missing quarter hours make
  // the gap of two hours, so two series are expected: 24 points from x = 97 and 64 points from x =
  // 129.
  for (int i = 96; i < 192; ++i) {
    if (i < 120 || i >= 128) rows.push_back({2883, 2, q(i), 150.0});
  }
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtK", "1.5");
  f.set("txtX", "0.1");
  f.click("cmdRoute");
  const auto observed = all_series(f.chart(), "Obs. Flow");
  ASSERT_EQ(observed.size(), 2u);
  EXPECT_EQ(observed[0]->at(0).x(), 97.0);  // ordinate 96, the first of the second day
  EXPECT_EQ(observed[0]->count(), 24);
  EXPECT_EQ(observed[1]->at(0).x(), 129.0);
  EXPECT_EQ(observed[1]->count(), 64);

  // A second form stands beside the first. Each setup has its own temporary directory, so the
  // files of the same name do not collide.
  FormSetup bare(test::wave_rows(50, 0));
  bare.select("TimeSeries");
  bare.set("txtK", "1.5");
  bare.set("txtX", "0.1");
  bare.click("cmdRoute");
  EXPECT_TRUE(all_series(bare.chart(), "Obs. Flow").empty());
  EXPECT_NE(bare.app.progressor().message.find("no observed flow"), std::string::npos);
  EXPECT_EQ(bare.get<QLabel>("lblStatistics")->text(), "Interval 15 min   No observed flow to compare with.");
  // The flow axis is not stretched down to 0 by a missing series.
  auto* flow_axis = qobject_cast<QValueAxis*>(bare.chart()->axes(Qt::Vertical).value(0));
  EXPECT_GT(flow_axis->min(), 50.0);
}

TEST(RoutingForm, HourlyTableShowsItsInterval) {
  std::vector<host::test::TsRow> rows;
  // Every fourth quarter hour is used, which makes the 48 ordinates hourly. The form has to take
  // the interval of 60 minutes from these times, as no box gives it.
  for (int i = 0; i < 48; ++i) rows.push_back({2882, 1, host::test::quarter_hour(4 * i), test::wave(i, 48)});
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtReaches", "2");
  f.set("txtK", "3");
  f.set("txtX", "0.2");
  f.click("cmdRoute");
  EXPECT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());
  EXPECT_TRUE(f.get<QLabel>("lblStatistics")->text().startsWith("Interval 60 min"));
  const auto routed = test::reference_route(f.form->steps().routed()->inflow, 3.0, 0.2, 2, 1.0);
  EXPECT_NEAR(f.series("Model")->at(47).y(), routed[47], 1e-9);
}

TEST(RoutingForm, LargeSeriesAreDrawnByPixelColumnKeepingThePeaks) {
  // 50,000 ordinates with one narrow spike that a plain thinning would miss.
  const int n = 50000;
  std::vector<host::test::TsRow> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({2882, 1, host::test::quarter_hour(i), i == 32109 ? 900.0 : 100.0 + (i % 7)});
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtK", "1.5");
  f.set("txtX", "0.1");
  f.click("cmdRoute");
  QLineSeries* inflow = f.series("Inflow");
  ASSERT_NE(inflow, nullptr);
  auto* view = f.get<FlowChart>("MSChart1");
  // Each pixel column contributes at most its minimum and maximum, so the limit is two points per
  // pixel. At the design width of 377 that is 754 points for 50,000 ordinates, or more than 130
  // ordinates to a column.
  EXPECT_LE(inflow->count(), 2 * view->width());
  double peak = 0.0, low = 1e9;
  for (const QPointF& p : inflow->points()) {
    peak = std::max(peak, p.y());
    low = std::min(low, p.y());
  }
  EXPECT_EQ(peak, 900.0);
  EXPECT_EQ(low, 100.0);
  // The tooltip of an ordinate gives its exact time and flows.
  EXPECT_EQ(view->point_text(32109).toStdString(),
            host::test::quarter_hour(32109).to_gpkg_text().substr(0, 10) + " " +
                host::test::quarter_hour(32109).to_gpkg_text().substr(11, 8) + " (interval 15 min)" +
                "\nInflow: 900.00 cfs\nModel: " +
                QString::number(f.form->steps().routed()->outflow[32109], 'f', 2).toStdString() +
                " cfs\nObserved: none");
  // The plot area is in chart coordinates, while ordinate_at wants a position in the view, hence
  // the way through the scene. The middle should be near ordinate 25,000. The tolerance of 500 is
  // needed because the position is rounded to whole pixels, and one pixel spans well over 100
  // ordinates.
  const QRectF plot = view->chart()->plotArea();
  const auto under = view->ordinate_at(view->mapFromScene(view->chart()->mapToScene(plot.center())));
  ASSERT_TRUE(under.has_value());
  EXPECT_NEAR(static_cast<double>(*under), n / 2.0, n / 100.0);
}

TEST(RoutingForm, EnlargingTheFormGrowsTheChart) {
  FormSetup f(test::wave_rows(40, 40));
  EXPECT_EQ(f.form->size(), QSize(571, 267));
  EXPECT_EQ(f.form->minimumSize(), QSize(571, 267));
  f.form->resize(1000, 600);
  QApplication::processEvents();
  // The left edge follows the table box, whose width depends on the font. If the box were 101
  // wide, the chart would start at 184 + 20 = 204 and be 1000 - 204 - 10 = 786 wide and 582 high.
  // The buttons keep their places.
  const int left = 184 + f.get<QComboBox>("cmbTable")->width() - 81;  // beside the grown table box
  EXPECT_EQ(f.get<QWidget>("MSChart1")->geometry(), QRect(left, 8, 1000 - left - 10, 600 - 8 - 10));
  EXPECT_EQ(f.get<QWidget>("cmdSave")->geometry(), QRect(72, 232, 97, 25));
}

TEST(RoutingForm, TheClosedTableBoxShowsWholeNames) {
  // "TimeSeries" and "TimeSeriesDay" are both wider than the 81-pixel design box, which showed "TimeSeri"
  // for both. The box grows to the right, and the chart moves over so that it does not cover it.
  FormSetup f(test::wave_rows(4, 0), {"TimeSeriesDay"});
  auto* combo = f.get<QComboBox>("cmbTable");
  ASSERT_GE(combo->findText("TimeSeriesDay"), 0);
  // The width is measured with the box's own font, as the fonts differ from one machine to another
  // and a fixed number would not hold.
  const int text = combo->fontMetrics().horizontalAdvance("TimeSeriesDay");
  // The arrow and the frame take their room besides the text.
  EXPECT_GE(combo->width(), text + 16);
  EXPECT_EQ(combo->pos(), QPoint(88, 8));
  const QRect chart = f.get<QChartView>("MSChart1")->geometry();
  // QRect::right() is the last pixel inside the rectangle, x + width - 1, so the first free column
  // is one further. The same rule gives the -1 in the check of the chart's right edge.
  EXPECT_GE(chart.left(), combo->geometry().right() + 1);
  // The chart keeps its right and bottom margins.
  EXPECT_EQ(chart.right(), 184 + 377 - 1);
}

TEST(RoutingForm, TableListIsAsWideAsTheLongestName) {
  // "TimeSeries" is wider than the 81-pixel box; the drop-down list shows it whole.
  FormSetup f(test::wave_rows(4, 0));
  auto* combo = f.get<QComboBox>("cmbTable");
  const int longest = combo->view()->fontMetrics().horizontalAdvance("TimeSeries");
  EXPECT_GE(combo->view()->minimumWidth(), longest);
  EXPECT_GE(combo->view()->minimumWidth(), combo->width());
}

TEST(RoutingForm, ToolTipsGiveUnitsAndRanges) {
  FormSetup f(test::wave_rows(4, 0));
  EXPECT_TRUE(f.get<QLineEdit>("txtK")->toolTip().contains("hours"));
  EXPECT_TRUE(f.get<QLineEdit>("txtX")->toolTip().contains("0 to 0.5"));
  // The number of reaches the routing accepts: 0 is refused by the library, so the tip does not offer it.
  EXPECT_TRUE(f.get<QLineEdit>("txtReaches")->toolTip().contains("whole number, 1 or more"));
  EXPECT_TRUE(f.get<QPushButton>("cmdRoute")->toolTip().contains("spacing"));
}

TEST(RoutingForm, CancelStopsALongSaveAndTheTableIsAsItWas) {
  auto rows = test::wave_rows(100000, 0);
  // A row marked 3 is in the table beforehand, so the comparison at the end also shows whether the
  // cancelled save lost or replaced an earlier result.
  rows.push_back({2883, 3, host::test::quarter_hour(0), 7.0});
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtK", "1.5");
  f.set("txtX", "0.1");
  f.click("cmdRoute");
  ASSERT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());
  const auto before = host::test::all_rows(*f.gpkg->find_standalone_table("TimeSeries")->table());
  // Cancel is pressed once the save has written part of the rows.
  QTimer poll;
  bool pressed = false;
  // The timer can fire only because the save lets events through while it works. The flag limits
  // Cancel to one press: a second one after the save had stopped would close the form.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!pressed && f.app.progressor().position > 30000) {
      pressed = true;
      f.get<QPushButton>("cmdCancel")->click();
    }
  });
  poll.start(0);
  f.app.clear_messages();
  f.click("cmdSave");
  poll.stop();
  // Shows that Cancel really fell within the save. Had the save finished before the timer saw the
  // position, the checks below would be testing something else.
  EXPECT_TRUE(pressed);
  EXPECT_EQ(
      f.app.messages(),
      (std::vector<Message>{{"cmdSave: Save cancelled; the table 'TimeSeries' is as it was.", kTitle}}));
  EXPECT_EQ(host::test::all_rows(*f.gpkg->find_standalone_table("TimeSeries")->table()), before);
  // The status bar no longer says "Saving record 30001" of a save that wrote nothing.
  EXPECT_EQ(f.app.progressor().message,
            "Nothing saved: Save cancelled; the table 'TimeSeries' is as it was.");
  EXPECT_FALSE(f.form.isNull());  // Cancel stopped the save, it did not close the form
  EXPECT_FALSE(f.form->busy());
}

TEST(RoutingForm, ClosingDuringALongSaveCancelsItAndThenCloses) {
  FormSetup f(test::wave_rows(100000, 0));
  f.select("TimeSeries");
  f.set("txtK", "1.5");
  f.set("txtX", "0.1");
  f.click("cmdRoute");
  ASSERT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());
  QTimer poll;
  bool closed = false, inputs_locked = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!closed && f.app.progressor().position > 20000) {
      closed = true;
      // Read while the save is running, because the boxes are to be locked only for that time.
      inputs_locked = !f.get<QLineEdit>("txtK")->isEnabled() && !f.get<QComboBox>("cmbTable")->isEnabled();
      // The save is still on the call stack here, inside the form's own code, so close may only
      // ask for the end. The form is deleted after the save has returned.
      f.form->close();
      EXPECT_FALSE(f.form.isNull());  // not while the save runs inside it
    }
  });
  poll.start(0);
  f.click("cmdSave");
  poll.stop();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(inputs_locked);
  EXPECT_TRUE(model_rows_of(*f.gpkg, "TimeSeries").empty());
  // The form closes itself once the cancelled save has unwound. The wait lets that happen in the
  // event loop, and the call below then carries out the deferred deletion that turns the QPointer
  // null.
  QTest::qWait(50);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.form.isNull());
}

TEST(RoutingForm, CalibrateFillsTheBoxesRoutesAndShowsTheFit) {
  // Observed = inflow routed with 3 sub-reaches, K = 3 h, x = 0.1.
  const int n = 384;
  std::vector<double> inflow;
  for (int i = 0; i < n; ++i) inflow.push_back(test::wave(i, n));
  const auto observed = test::reference_route(inflow, 3.0, 0.1, 3);
  std::vector<host::test::TsRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({2882, 1, host::test::quarter_hour(i), inflow[i]});
  for (int i = 0; i < n; ++i) rows.push_back({2883, 2, host::test::quarter_hour(i), observed[i]});
  FormSetup f(rows);
  f.select("TimeSeries");
  // The reaches are set to the number the observed flow was made with. K and X keep their opening
  // values of 1 and 0.5, so finding 3 and 0.1 in the boxes shows that the calibration put them
  // there.
  f.set("txtReaches", "3");
  f.click("cmdCalibrate");
  EXPECT_NEAR(f.get<QLineEdit>("txtK")->text().toDouble(), 3.0, 1e-3);
  EXPECT_NEAR(f.get<QLineEdit>("txtX")->text().toDouble(), 0.1, 1e-3);
  EXPECT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());
  EXPECT_TRUE(f.get<QLabel>("lblStatistics")->text().contains("NSE 1.000"))
      << f.get<QLabel>("lblStatistics")->text().toStdString();
  // The tolerance is far wider than the 1e-9 used for a plain Route, because K and x are fitted
  // and may each be off by up to 0.001.
  EXPECT_NEAR(f.series("Model")->at(300).y(), observed[300], 0.05);
  EXPECT_TRUE(f.form->grab().save(QUORVALE_TEST_CALIBRATED_PICTURE, "PNG"));
}

TEST(RoutingForm, CalibrateDrawsThePosteriorBandAndItsFigures) {
  // Observed = inflow routed with 3 sub-reaches, K = 3 h, x = 0.1, plus 1 cfs of normal noise.
  const int n = 384;
  std::vector<double> inflow;
  for (int i = 0; i < n; ++i) inflow.push_back(test::wave(i, n));
  auto observed = test::reference_route(inflow, 3.0, 0.1, 3);
  // The fixed seed gives the same noise in each run, so the convergence and band checks below do
  // not vary with the data.
  std::mt19937 engine(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int i = 0; i < n; ++i) observed[i] += noise(engine);
  std::vector<host::test::TsRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({2882, 1, host::test::quarter_hour(i), inflow[i]});
  for (int i = 0; i < n; ++i) rows.push_back({2883, 2, host::test::quarter_hour(i), observed[i]});
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtReaches", "3");
  f.click("cmdCalibrate");
  const QString label = f.get<QLabel>("lblStatistics")->text();
  EXPECT_TRUE(label.contains("Posterior (4 chains of 10000): K ")) << label.toStdString();
  EXPECT_TRUE(label.contains("R-hat at most")) << label.toStdString();
  EXPECT_FALSE(label.contains("not converged")) << label.toStdString();
  // The band is on the chart, under the model line, and holds the routed flow at the peak.
  const auto* chart = f.get<FlowChart>("MSChart1");
  const QAreaSeries* band = nullptr;
  for (QAbstractSeries* s : chart->chart()->series()) {
    if (auto* area = qobject_cast<QAreaSeries*>(s)) band = area;
  }
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->name(), "Posterior band");
  // Series are drawn in the order in which they stand in the chart, so index 0 puts the band
  // beneath the lines.
  EXPECT_EQ(chart->chart()->series().indexOf(const_cast<QAreaSeries*>(band)), 0);  // drawn first
  // This is a reference to the chart's own data, not a copy. The checks through it must come
  // before the next Route, which replaces the contents.
  const auto& data = chart->data();
  ASSERT_EQ(data.band05.size(), inflow.size());
  std::size_t peak = 0;
  // Finds the ordinate of the greatest model flow; on equal values the first one stays.
  for (std::size_t t = 0; t < data.model.size(); ++t) peak = data.model[t] > data.model[peak] ? t : peak;
  // The model line is routed with the fitted values in the boxes, which need not lie in the middle
  // of the band, so 0.5 cfs of slack is allowed on either side. The width check then keeps the
  // band meaningful: for a peak of 200 cfs it must be narrower than 10 cfs.
  EXPECT_LE(data.band05[peak], data.model[peak] + 0.5);
  EXPECT_GE(data.band95[peak], data.model[peak] - 0.5);
  EXPECT_LT(data.band95[peak] - data.band05[peak], 0.05 * data.model[peak]);
  EXPECT_TRUE(f.form->grab().save(QUORVALE_TEST_BAND_PICTURE, "PNG"));
  // A Route of other parameters drops the band: it belonged to the fit.
  f.set("txtK", "2");
  f.click("cmdRoute");
  EXPECT_TRUE(chart->data().band05.empty());
  for (QAbstractSeries* s : chart->chart()->series()) EXPECT_EQ(qobject_cast<QAreaSeries*>(s), nullptr);
}

TEST(RoutingForm, CalibrationOnTheStabilityLimitSaysSoAndRoutesWhatItFitted) {
  // Observed = inflow routed with K = 2 h, x = 0.15 through 2 sub-reaches at 15 minutes: stability needs
  // 2 (K/2) x <= 0.25 h, so the stable fit ends on x = 0.125 at K = 2 h, on the limit itself.
  const int n = 384;
  std::vector<double> inflow;
  for (int i = 0; i < n; ++i) inflow.push_back(test::wave(i, n));
  // The values behind the observed flow give 2 * 1 * 0.15 = 0.30 h, which is over the 0.25 h
  // limit. A stable fit cannot return them and has to stop at the limit.
  const auto observed = test::reference_route(inflow, 2.0, 0.15, 2);
  std::vector<host::test::TsRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({2882, 1, host::test::quarter_hour(i), inflow[i]});
  for (int i = 0; i < n; ++i) rows.push_back({2883, 2, host::test::quarter_hour(i), observed[i]});
  FormSetup f(rows);
  f.select("TimeSeries");
  f.set("txtReaches", "2");
  f.click("cmdCalibrate");
  const double k = f.get<QLineEdit>("txtK")->text().toDouble();
  const double x = f.get<QLineEdit>("txtX")->text().toDouble();
  EXPECT_NEAR(x, 0.125, 2e-3);
  // The boxes' values are the stable fit itself: routing them drew no instability warning.
  EXPECT_LE(2.0 * (k / 2.0) * x, 0.25);
  // The text after << is evaluated only when the check fails, and then the list holds at least one
  // message, so the index is valid.
  EXPECT_TRUE(f.app.messages().empty()) << f.app.messages()[0].text;
  const QString label = f.get<QLabel>("lblStatistics")->text();
  EXPECT_TRUE(label.contains("stopped on a bound")) << label.toStdString();
  EXPECT_TRUE(label.contains("stability limit")) << label.toStdString();
  EXPECT_FALSE(label.contains("--")) << label.toStdString();
}

TEST(StatisticsLine, IntervalAndFitAsTheChartShowsThem) {
  gof::Statistics fit;
  fit.nse = 0.98765;
  fit.kge = 0.9;
  fit.kge_2012 = 0.95;
  fit.rmse = 1.234;
  // Rounded to two decimals this is zero, and the line must show "0.00 %" without a leftover minus
  // sign.
  fit.percent_bias = -0.001;
  fit.peak_flow_error_percent = 2.5;
  // The error counts intervals, and a negative one means that the model peaks too early: 3
  // intervals of 15 minutes give "45 min early".
  fit.peak_timing_error_intervals = -3.0;
  gof::Statistics undefined_nse = fit;
  undefined_nse.nse.reset();
  undefined_nse.peak_timing_error_intervals = 0.0;
  // Both are copied after the fields of fit are filled, so they differ from it only in the timing.
  // The unit follows the size of the error: 3 intervals of 60 minutes are 180 minutes and read
  // "3.0 h late", while 1272465 minutes are 883.66 days and read "883.7 days late".
  gof::Statistics late_by_years = fit, late_by_hours = fit;
  late_by_years.peak_timing_error_intervals = 84831.0;
  late_by_hours.peak_timing_error_intervals = 3.0;
  struct Case {
    std::vector<double> observed;
    std::optional<gof::Statistics> statistics;
    std::int32_t interval;
    const char* text;
  };
  // The observed value itself plays no part; only whether there is one does. An empty list means
  // nothing to compare with, and a value without statistics means that the model output is
  // missing.
  const Case cases[] = {
      {{}, std::nullopt, 15, "Interval 15 min   No observed flow to compare with."},
      {{1.0}, std::nullopt, 60, "Interval 60 min   No model output to compare with the observed flow."},
      {{1.0},
       fit,
       15,
       "Interval 15 min   NSE 0.988   KGE 0.900   KGE' 0.950   RMSE 1.23 cfs   Volume error 0.00 %   Peak "
       "error +2.50 %, "
       "45 "
       "min early"},
      // Late by 84831 quarter hours (1272465 min): in days, not minutes.
      {{1.0},
       late_by_years,
       15,
       "Interval 15 min   NSE 0.988   KGE 0.900   KGE' 0.950   RMSE 1.23 cfs   Volume error 0.00 %   Peak "
       "error +2.50 %, "
       "883.7 days late"},
      {{1.0},
       late_by_hours,
       60,
       "Interval 60 min   NSE 0.988   KGE 0.900   KGE' 0.950   RMSE 1.23 cfs   Volume error 0.00 %   Peak "
       "error +2.50 %, "
       "3.0 h late"},
      {{1.0},
       undefined_nse,
       60,
       "Interval 60 min   NSE undefined   KGE 0.900   KGE' 0.950   RMSE 1.23 cfs   Volume error 0.00 %   "
       "Peak error +2.50 "
       "%, "
       "on time"},
  };
  for (const Case& c : cases) {
    ChartData data;
    data.observed = c.observed;
    data.statistics = c.statistics;
    data.interval_minutes = c.interval;
    EXPECT_EQ(statistics_text(data), c.text);
  }
}

TEST(RoutingForm, CancelClosesTheForm) {
  FormSetup f(test::wave_rows(4, 0));
  // With no step running, Cancel closes the form; during a save the same button only stops the
  // save.
  f.click("cmdCancel");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.form.isNull());
}

TEST(HelpForm, OpensFromHelpWithItsTextAndClosesOnOK) {
  FormSetup f(test::wave_rows(4, 0));
  f.click("cmdHelp");
  QWidget* help = nullptr;
  // The help window has no parent, so it is looked for among the top-level widgets and not among
  // the form's children. Asking for a visible one passes over a window that is closed but not yet
  // deleted.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "frmHelp" && w->isVisible()) help = w;
  }
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->windowTitle(), "Muskingum Routing Help");
  EXPECT_EQ(help->size(), QSize(474, 195));
  EXPECT_EQ(help->parentWidget(), nullptr);
  auto* text = help->findChild<QPlainTextEdit*>("txtHelp");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->geometry(), QRect(16, 16, 433, 129));
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // The text box returns its lines separated by a single line feed, so the carriage returns are
  // taken out of the expected text first.
  EXPECT_EQ(text->toPlainText(),
            QString::fromStdString(help_text(QUORVALE_TEST_LIBRARY_DIR)).replace("\r\n", "\n"));
  auto* ok = help->findChild<QPushButton*>("cmdOK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->geometry(), QRect(200, 160, 73, 25));
  // The plain pointer would dangle once the window is deleted; the QPointer turns null instead and
  // can be checked. The form itself must outlive its help window.
  QPointer<QWidget> watch(help);
  QTest::mouseClick(ok, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_FALSE(f.form.isNull());
}

}  // namespace
}  // namespace quorvale::plugin
