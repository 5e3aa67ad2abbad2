// The routing and help forms offscreen, driven with Qt Test as a user would: layout, captions, the number
// check while typing, Route and its chart, Save Results, Cancel and Help.
#include <gtest/gtest.h>

#include <QApplication>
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
#include <QValueAxis>

#include "frmMuskingum.hpp"
#include "plugin_test_support.hpp"

namespace quorvale::plugin {
namespace {

using host::BasicApplication;
using host::test::TempDir;
using Message = BasicApplication::Message;

struct FormSetup {
  TempDir dir;
  std::shared_ptr<host::GeoPackage> gpkg;
  BasicApplication app;
  QPointer<frmMuskingum> form;

  explicit FormSetup(const std::vector<host::test::TsRow>& rows)
      : gpkg(host::test::make_time_series(dir.file("ts.gpkg"), "TimeSeries", rows)), app(gpkg) {
    gpkg->create_attributes_table("Empty", host::test::time_series_fields());
    const std::string library = test::library_file();
    form = new frmMuskingum(app, {QUORVALE_TEST_LIBRARY_DIR, library});
    form->init(app);
    form->show();
  }
  ~FormSetup() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "frmHelp") w->close();
    }
    if (form) form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W>
  W* get(const char* name) {
    W* w = form->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void set(const char* box, const QString& text) { get<QLineEdit>(box)->setText(text); }
  void select(const QString& table) {
    auto* combo = get<QComboBox>("cmbTable");
    combo->setCurrentIndex(combo->findText(table));
  }
  void click(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
  QChart* chart() { return get<QChartView>("MSChart1")->chart(); }
  QLineSeries* series(const char* name) {
    for (QAbstractSeries* s : chart()->series()) {
      if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    }
    return nullptr;
  }
};

TEST(RoutingForm, ControlsSitWhereTheDesignPutsThem) {
  FormSetup f(test::wave_rows(4, 0));
  struct Control {
    const char* name;
    const char* text;
    QRect geometry;  // twips / 15, rounded
  };
  const Control controls[] = {
      {"lblSelect", "Select Table", {8, 8, 73, 17}},     {"cmbTable", "", {88, 8, 81, 19}},
      {"lblReaches", "No. Reaches", {8, 32, 81, 17}},    {"txtReaches", "1", {88, 32, 81, 19}},
      {"lblK", "MuskingumK", {8, 56, 81, 17}},           {"txtK", "1", {88, 56, 81, 19}},
      {"lblX", "MuskingumX", {8, 80, 89, 17}},           {"txtX", "0.5", {88, 80, 81, 19}},
      {"cmdRoute", "Route", {8, 112, 49, 25}},           {"cmdCancel", "Cancel", {64, 112, 49, 25}},
      {"cmdHelp", "Help", {120, 112, 49, 25}},           {"frmLegend", "Legend", {8, 144, 161, 73}},
      {"cmdSave", "Save Results", {72, 232, 97, 25}},    {"MSChart1", "", {184, 8, 377, 249}},
  };
  for (const Control& c : controls) {
    QWidget* w = f.form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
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

TEST(RoutingForm, TypingSomethingNotNumericIsCalledOutAndLeftAsTyped) {
  FormSetup f(test::wave_rows(4, 0));
  auto* k = f.get<QLineEdit>("txtK");
  k->clear();
  QTest::keyClicks(k, "2.5");
  EXPECT_TRUE(f.app.messages().empty());
  QTest::keyClicks(k, "h");
  EXPECT_EQ(k->text(), "2.5h");
  EXPECT_EQ(f.app.messages(), (std::vector<Message>{{"I accept only numbers!", kTitle}}));
  f.app.clear_messages();
  // With text that is not numeric, Route stops before reading anything.
  f.select("TimeSeries");
  f.click("cmdRoute");
  EXPECT_EQ(f.app.messages(), (std::vector<Message>{{"Please enter numbers only as parameters.", kTitle}}));
}

TEST(RoutingForm, RouteChartsTheThreeSeriesAndEnablesSave) {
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
  const Expected expected[] = {{"Inflow", QColor(0, 0, 255)}, {"Model", QColor(255, 0, 0)},
                               {"Obs. Flow", QColor(0, 128, 0)}};
  ASSERT_EQ(f.chart()->series().size(), 3);
  for (const Expected& e : expected) {
    QLineSeries* s = f.series(e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(s->pen().color(), e.color) << e.name;
    EXPECT_EQ(s->count(), 384) << e.name;
    EXPECT_EQ(s->at(0).x(), 1.0);
    EXPECT_EQ(s->at(383).x(), 384.0);
  }
  std::vector<double> inflow;
  for (const auto& r : rows) {
    if (r.feature == 2882) inflow.push_back(r.value);
  }
  const auto routed = test::reference_route(inflow, 3.0, 0.1, 3);
  for (int i : {0, 100, 200, 383}) EXPECT_NEAR(f.series("Model")->at(i).y(), routed[i], 1e-9);

  auto* time_axis = qobject_cast<QCategoryAxis*>(f.chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(time_axis, nullptr);
  EXPECT_EQ(time_axis->titleText(), "Time (days)");
  // One label for the first ordinate of each day, at that ordinate.
  EXPECT_EQ(time_axis->categoriesLabels(), (QStringList{"3:04", "3:05", "3:06", "3:07"}));
  EXPECT_EQ(time_axis->endValue("3:05"), 97.0);
  EXPECT_EQ(time_axis->endValue("3:07"), 289.0);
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

TEST(RoutingForm, SaveWritesIntoTheTableThatWasRouted) {
  FormSetup f(test::wave_rows(20, 20));
  f.select("TimeSeries");
  f.set("txtK", "1.5");
  f.set("txtX", "0.05");
  f.click("cmdRoute");
  ASSERT_TRUE(f.get<QPushButton>("cmdSave")->isEnabled());
  f.select("Empty");
  f.click("cmdSave");
  EXPECT_EQ(f.app.messages(), (std::vector<Message>{{"Output data saved to the timeseries table.", kTitle}}));
  auto routed = f.gpkg->find_standalone_table("TimeSeries")->table();
  auto empty = f.gpkg->find_standalone_table("Empty")->table();
  EXPECT_EQ(host::test::all_rows(*routed).size(), 60u);
  EXPECT_TRUE(host::test::all_rows(*empty).empty());
}

TEST(RoutingForm, RejectedParametersLeaveSaveAsItWas) {
  FormSetup f(test::wave_rows(20, 20));
  f.select("TimeSeries");
  f.set("txtK", "0");
  f.click("cmdRoute");
  EXPECT_EQ(f.app.messages(),
            (std::vector<Message>{
                {"RouteMuskingum: Invalid Muskingum parameters: K = 0.0, x = 0.5, Number of reaches = 1", kTitle}}));
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());
  ASSERT_NE(f.series("Model"), nullptr);
  EXPECT_EQ(f.series("Model")->count(), 0);
  EXPECT_EQ(f.series("Inflow")->count(), 20);
}

TEST(RoutingForm, ParameterMessagesWithoutTitle) {
  FormSetup f(test::wave_rows(4, 0));
  f.select("TimeSeries");
  f.set("txtX", "0.6");
  f.click("cmdRoute");
  f.set("txtX", "0.2");
  f.set("txtReaches", "-2");
  f.click("cmdRoute");
  EXPECT_EQ(f.app.messages(), (std::vector<Message>{{"Muskingum X should be less than 0.5 and greater than zero.", ""},
                                                    {"Number of reaches and Muskingum K must be positive", ""}}));
  EXPECT_FALSE(f.get<QPushButton>("cmdSave")->isEnabled());
}

TEST(RoutingForm, CancelClosesTheForm) {
  FormSetup f(test::wave_rows(4, 0));
  f.click("cmdCancel");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.form.isNull());
}

TEST(HelpForm, OpensFromHelpWithItsTextAndClosesOnOK) {
  FormSetup f(test::wave_rows(4, 0));
  f.click("cmdHelp");
  QWidget* help = nullptr;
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
  EXPECT_EQ(text->toPlainText(), QString::fromStdString(help_text(QUORVALE_TEST_LIBRARY_DIR)).replace("\r\n", "\n"));
  auto* ok = help->findChild<QPushButton*>("cmdOK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->geometry(), QRect(200, 160, 73, 25));
  QPointer<QWidget> watch(help);
  QTest::mouseClick(ok, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_FALSE(f.form.isNull());
}

}  // namespace
}  // namespace quorvale::plugin
